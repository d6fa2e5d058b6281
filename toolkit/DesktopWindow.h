#pragma once
// The window base: a top-level window whose controls are registered and
// found by name, whose own events (Layout, CreateControls, AddMenuHandlers,
// Opening, KeyDown, Closing) are virtual methods, and which follows the
// one-live-instance-per-class rule through an accessor.
//
// The registry is Qt's object tree: every control is a direct child of the
// window's content widget, its objectName is its name, and the children's
// order is the order the controls were created in.
//
// Names that C++ forbids or reserves (a method named like its class, a
// leading underscore before a capital) carry a trailing underscore instead:
// Window1::Window1_(), AddControl_(), ControlByName_().

#include "toolkit/Runtime.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QRgb>
#include <QSet>
#include <QStringList>
#include <functional>
#include <type_traits>

class DesktopMenuBar;
class QAction;

// The fixed properties of a window, applied in this order. Every window is
// an ordinary document window, so the kind of window has no field.
struct WindowLayout {
    int width = 600;
    int height = 400;
    int minimumWidth = 64;
    int minimumHeight = 64;
    int maximumWidth = 32000;
    int maximumHeight = 32000;
    const char* title = "";
    bool hasCloseButton = true;
    bool hasMaximizeButton = true;
    bool hasMinimizeButton = true;
    bool hasFullScreenButton = false;
    bool resizeable = true;
    bool fullScreen = false;
    int defaultLocation = 2;  // centred on the main screen
    bool visible = true;
    bool hasBackgroundColor = false;
};

class DesktopWindow : public QMainWindow {
    Q_OBJECT
public:
    ~DesktopWindow() override;

    // --- window operations --------------------------------------------
    // Builds the window: fixed properties, controls and their wiring, menu
    // handlers, then Opening, then shown when Visible says so.
    void Constructor();
    void Show();  // no parent: an ordinary top-level window
    void Hide();
    void Close();
    bool IsClosed() const { return closed_; }

    // --- control registry ---------------------------------------------
    // Makes `control` a control of this window under `name`.
    void AddControl_(const QString& name, QObject* control);
    QObject* ControlByName_(const QString& name) const;  // null when unknown
    // The controls' names in the order they were created.
    QStringList ControlNames() const;
    QWidget* Content() const { return content_; }

    // The control of that name as class T. Fails with NilObjectException
    // when no control has the name and TypeMismatchException when it is of
    // another class.
    template <class T>
    T* ControlAs(const QString& name) const
    {
        QObject* o = ControlByName_(name);
        if (!o)
            throw NilObjectException(
                QStringLiteral("%1 has no control named \"%2\"").arg(QLatin1String(metaObject()->className()), name));
        T* t = qobject_cast<T*>(o);
        if (!t)
            throw TypeMismatchException(QStringLiteral("control \"%1\" is a %2, not a %3")
                                            .arg(name, QLatin1String(o->metaObject()->className()),
                                                 QLatin1String(T::staticMetaObject.className())));
        return t;
    }

    // --- properties ----------------------------------------------------
    QRgb BackgroundColor() const { return backgroundColor_; }
    void SetBackgroundColor(QRgb c);
    bool HasBackgroundColor() const { return hasBackgroundColor_; }
    void SetProperties_(const WindowLayout& layout);
    DesktopMenuBar* MenuBar() const { return menuBar_; }
    void SetMenuBar(DesktopMenuBar* bar);
    // The Qt action that shows a menu item in this window, for checks.
    QAction* MenuAction(const QString& itemName) const;

    // --- menu handlers -------------------------------------------------
    void AddMenuHandler_(const QString& itemName, std::function<bool()> handler);

    // --- window events -------------------------------------------------
    virtual void Layout() {}
    virtual void CreateControls() {}
    virtual void AddMenuHandlers(QObject* handlerObject) {}
    virtual void Event_Opening() {}
    virtual bool Event_KeyDown(const QString& key) { return false; }
    virtual void Event_Closing() {}
    // Raises KeyDown with the key's text as a key press that reaches the
    // window does; true when the window handled the key.
    bool RaiseKeyDown(const QString& key);
    // The window events this class handles itself.
    virtual QSet<QString> HandledEvents() const = 0;

    // --- live windows --------------------------------------------------
    // The live window registered under a class's key ("Window1.Window1"),
    // or none.
    static DesktopWindow* GetImplicitDesktopWindow_(const QString& key);
    // Every live window, in the order they were built.
    static QList<DesktopWindow*> LiveWindows();
    // Ends every live window at once (used when the application quits).
    static void EndAllWindows();

    // The events a window class W handles: those whose handler W declares
    // itself rather than inheriting it.
    template <class W>
    static QSet<QString> HandledEventsOf()
    {
        QSet<QString> s;
        if constexpr (!std::is_same_v<decltype(&W::Layout), decltype(&DesktopWindow::Layout)>)
            s.insert(QStringLiteral("Layout"));
        if constexpr (!std::is_same_v<decltype(&W::CreateControls), decltype(&DesktopWindow::CreateControls)>)
            s.insert(QStringLiteral("CreateControls"));
        if constexpr (!std::is_same_v<decltype(&W::AddMenuHandlers), decltype(&DesktopWindow::AddMenuHandlers)>)
            s.insert(QStringLiteral("AddMenuHandlers"));
        if constexpr (!std::is_same_v<decltype(&W::Event_Opening), decltype(&DesktopWindow::Event_Opening)>)
            s.insert(QStringLiteral("Opening"));
        if constexpr (!std::is_same_v<decltype(&W::Event_KeyDown), decltype(&DesktopWindow::Event_KeyDown)>)
            s.insert(QStringLiteral("KeyDown"));
        if constexpr (!std::is_same_v<decltype(&W::Event_Closing), decltype(&DesktopWindow::Event_Closing)>)
            s.insert(QStringLiteral("Closing"));
        return s;
    }

    // _RuntimeIsEventHandled: whether the window handles the named event.
    static bool RuntimeIsEventHandled_(const DesktopWindow* w, const QString& className, const QString& eventName,
                                       bool ownHandlers);

protected:
    explicit DesktopWindow(const QString& implicitKey);

    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // When the program disables the control that has the keyboard, the
    // keyboard goes to the nearest control before it in the tab order that
    // takes the focus and leaves the stop keys to the window (never to a text
    // area, where they would be typed), or, with none, to the window itself.
    bool focusNextPrevChild(bool next) override;

private:
    bool runMenuHandler(const QString& itemName);
    QList<QObject*> controls() const;
    void applyTabOrder();
    void endControls();
    int menuHeight() const;
    QWidget* stopKeyControlBefore(QWidget* control) const;

    QString implicitKey_;
    QWidget* content_ = nullptr;
    QRgb backgroundColor_ = 0xFFFFFF;
    bool hasBackgroundColor_ = false;
    WindowLayout layout_;
    DesktopMenuBar* menuBar_ = nullptr;
    QHash<QString, std::function<bool()>> menuHandlers_;
    bool closed_ = false;
};

// The accessor rule shared by every window class: the live window of the
// class, or a new one built and shown when there is none.
template <class W>
W* ImplicitWindow(const char* key)
{
    if (DesktopWindow* live = DesktopWindow::GetImplicitDesktopWindow_(QLatin1String(key))) {
        W* w = dynamic_cast<W*>(live);
        if (!w)
            throw TypeMismatchException(QStringLiteral("the live window \"%1\" is not a %2")
                                            .arg(QLatin1String(key), QLatin1String(W::staticMetaObject.className())));
        return w;
    }
    W* w = new W();
    try {
        w->Constructor();
    } catch (...) {
        delete w;
        throw;
    }
    return w;
}
