#pragma once
// Menu bars and menu items as a tree of named items, held in Qt's object
// tree: an item's children are its items, in order, and its objectName is
// its name. A window that is given a menu bar shows it as a Qt menu bar of
// its own (MakeMenuBarView); the items themselves are shared, so one bar can
// serve the application and a window alike.

#include <QObject>
#include <QString>
#include <functional>

class QMenuBar;
class QPoint;
class QWidget;

class DesktopMenuItem : public QObject {
    Q_OBJECT
public:
    DesktopMenuItem() = default;

    QString Name() const { return objectName(); }
    void SetName(const QString& n) { setObjectName(n); }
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

    // Appends the item as the last child; this item owns it from then on.
    void AddMenu(DesktopMenuItem* item) { item->setParent(this); }
    qint64 Count() const { return children().size(); }
    DesktopMenuItem* MenuAt(qint64 i) const;
    // The direct child of that name, or none.
    DesktopMenuItem* Child(const QString& name) const
    {
        return findChild<DesktopMenuItem*>(name, Qt::FindDirectChildrenOnly);
    }
    // The item of that name anywhere below this one, or none.
    DesktopMenuItem* Lookup_(const QString& name) const { return findChild<DesktopMenuItem*>(name); }

private:
    QString text_;
    QString shortcut_;
    bool autoEnabled_ = true;
    bool visible_ = true;
};

// An item whose choice quits the application.
class DesktopQuitMenuItem : public DesktopMenuItem {
    Q_OBJECT
};

class DesktopMenuBar : public DesktopMenuItem {
    Q_OBJECT
};

// A Qt menu bar for `window` that shows `bar`. Each item's action is named
// after the item. Choosing an item first asks `handler` with the item's
// name (the window's menu handlers); an item it leaves unhandled does what
// it does by itself: the quit item quits, the Edit menu's items act on the
// focused text control.
QMenuBar* MakeMenuBarView(const DesktopMenuBar& bar, QWidget* window, std::function<bool(const QString& item)> handler);

// A text control's context menu at that point of the screen: Undo, Redo,
// Cut, Copy, Paste, Delete and Select All, each run on the control through
// its slot of that name and offered when the control allows it. Paste is
// offered whenever the control is writable: opening the menu never asks the
// clipboard, which would wait for a program that owns it and hangs.
void ShowEditContextMenu(QWidget* control, const QPoint& globalPos);

// From the first call on, the stop keys (StopKeys.h) that an open menu or the
// menu bar holding the keyboard would take close the menus and go to the
// KeyDown of the window the menu belongs to. An item's access key d or D
// keeps its meaning in its open menu. A drag of selected text, which would
// keep every key until it ends, is cancelled by a stop key that its source
// does not take as text, and the key goes to the source's window.
void RouteStopKeysPastMenus();
