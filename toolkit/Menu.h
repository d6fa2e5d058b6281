#pragma once
// Menu bars and menu items as a tree of named items. A window that is given
// a menu bar shows it as a Qt menu bar of its own (see DesktopWindow); the
// items themselves are shared, so one bar can serve the application and a
// window alike.

#include <QObject>
#include <QString>
#include <vector>

class DesktopMenuItem : public QObject {
    Q_OBJECT
public:
    DesktopMenuItem();
    ~DesktopMenuItem() override;

    QString Name() const { return name_; }
    void SetName(const QString& n) { name_ = n; }
    QString Text() const { return text_; }
    void SetText(const QString& t) { text_ = t; }
    // A shortcut text names the modifier and the key joined by "+"
    // ("Ctrl+Z"); a bare key ("A") is shown beside the item only.
    QString Shortcut() const { return shortcut_; }
    void SetShortcut(const QString& s) { shortcut_ = s; }
    bool AutoEnabled() const { return autoEnabled_; }
    void SetAutoEnabled(bool on) { autoEnabled_ = on; }
    bool Visible() const { return visible_; }
    void SetVisible(bool on) { visible_ = on; }
    bool IsSeparator() const { return text_ == QLatin1String("-"); }

    // Appends the item as the last child; the parent owns it from then on.
    void AddMenu(DesktopMenuItem* item);
    qint64 Count() const { return qint64(children_.size()); }
    DesktopMenuItem* MenuAt(qint64 i) const;
    // The direct child of that name, or none.
    DesktopMenuItem* Child(const QString& name) const;
    // The item of that name anywhere below this one, or none.
    DesktopMenuItem* Lookup_(const QString& name) const;

private:
    QString name_;
    QString text_;
    QString shortcut_;
    bool autoEnabled_ = true;
    bool visible_ = true;
    std::vector<DesktopMenuItem*> children_;
};

// An item whose choice quits the application.
class DesktopQuitMenuItem : public DesktopMenuItem {
    Q_OBJECT
};

class DesktopMenuBar : public DesktopMenuItem {
    Q_OBJECT
};
