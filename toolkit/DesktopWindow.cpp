#include "toolkit/DesktopWindow.h"

#include "toolkit/Controls.h"
#include "toolkit/Menu.h"
#include "toolkit/StopKeys.h"
#include "toolkit/WindowControl.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>
#include <algorithm>

namespace {
struct LiveEntry {
    QString key;
    QPointer<DesktopWindow> window;
};

QList<LiveEntry>& live()
{
    static QList<LiveEntry> l;
    return l;
}

void unregisterWindow(const DesktopWindow* w)
{
    live().removeIf([w](const LiveEntry& e) { return e.window == w || e.window.isNull(); });
}

// A mouse press gives the keyboard to the text control it lands in, also
// when it lands on the control's scroll bar (Qt looks for a control to focus
// from the widget under the mouse outwards) or opens the control's context
// menu. Scrolling to read and asking for the menu are not choosing to type:
// there the keyboard stays where it was, so that a stop key typed next still
// stops. The press is held at its window, before Qt hands out the focus, and
// delivered with the control taking no focus.
class KeyboardStaysOnPress : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* receiver, QEvent* e) override
    {
        if ((e->type() != QEvent::MouseButtonPress && e->type() != QEvent::MouseButtonDblClick) ||
            !receiver->isWindowType() || delivering_)
            return false;
        auto* press = static_cast<QMouseEvent*>(e);
        const QPointer<QWidget> control = textControlKeepingOut(static_cast<QWindow*>(receiver), *press);
        if (!control)
            return false;
        const Qt::FocusPolicy policy = control->focusPolicy();
        control->setFocusPolicy(Qt::NoFocus);
        delivering_ = true;
        static_cast<QObject*>(receiver)->event(e);
        delivering_ = false;
        if (control)
            control->setFocusPolicy(policy);
        return true;
    }

private:
    // The text control that the press would give the keyboard to although
    // it lands on its scroll bar or asks for its context menu.
    static QWidget* textControlKeepingOut(const QWindow* window, const QMouseEvent& press)
    {
        QWidget* top = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowHandle() == window)
                top = w;
        if (!top)
            return nullptr;
        QWidget* target = top->childAt(press.position().toPoint());
        bool onScrollBar = false;
        for (QWidget* w = target; w && w != top; w = w->parentWidget()) {
            onScrollBar = onScrollBar || qobject_cast<QScrollBar*>(w);
            if (qobject_cast<DesktopTextArea*>(w) || qobject_cast<DesktopTextField*>(w)) {
                const bool keepOut = onScrollBar || press.button() == Qt::RightButton;
                return keepOut && !w->hasFocus() && w->focusPolicy() != Qt::NoFocus ? w : nullptr;
            }
        }
        return nullptr;
    }

    bool delivering_ = false;
};

// A window that closes while an event loop runs within the program's own (a
// message box opened by a handler, a drag of text) is deleted only once that
// loop has ended: the code that started the loop may belong to the window
// (the drag's source is one of its controls) and goes on when it returns.
void deleteAfterNestedLoops(DesktopWindow* w)
{
    static QList<QPointer<DesktopWindow>> closed;
    static QPointer<QTimer> reaper;
    closed.append(w);
    if (!reaper) {
        reaper = new QTimer(qApp);
        reaper->setInterval(50);
        QObject::connect(reaper, &QTimer::timeout, [] {
            if (Runtime::NestedLoops() > 0)
                return;
            for (const QPointer<DesktopWindow>& c : std::as_const(closed))
                if (c)
                    c->deleteLater();
            closed.clear();
            reaper->stop();
        });
    }
    reaper->start();
}

void keepKeyboardOnScrollAndMenuPresses()
{
    static QPointer<KeyboardStaysOnPress> filter;
    if (filter || !qApp)
        return;
    filter = new KeyboardStaysOnPress(qApp);
    qApp->installEventFilter(filter);
}
}  // namespace

DesktopWindow::DesktopWindow(const QString& implicitKey) : implicitKey_(implicitKey)
{
    setAttribute(Qt::WA_DeleteOnClose);
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("content"));
    setCentralWidget(content_);
    RouteStopKeysPastMenus();
    keepKeyboardOnScrollAndMenuPresses();
}

DesktopWindow::~DesktopWindow()
{
    unregisterWindow(this);
    if (!closed_)
        endControls();
}

void DesktopWindow::Constructor()
{
    Layout();
    CreateControls();
    applyTabOrder();
    AddMenuHandlers(this);
    live().append({implicitKey_, this});
    try {
        Event_Opening();
    } catch (...) {
        unregisterWindow(this);
        throw;
    }
    if (layout_.visible)
        Show();
}

void DesktopWindow::Show()
{
    if (closed_)
        return;
    if (!isVisible() && layout_.defaultLocation == 2 && !property("placed").toBool()) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect r = frameGeometry();
            r.moveCenter(screen->availableGeometry().center());
            move(r.topLeft());
        }
        setProperty("placed", true);
    }
    if (layout_.fullScreen)
        showFullScreen();
    else
        show();
    // A minimised window is brought back, not left in the task bar.
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void DesktopWindow::Hide()
{
    hide();
}

void DesktopWindow::Close()
{
    close();
}

void DesktopWindow::AddControl_(const QString& name, QObject* control)
{
    if (ControlByName_(name))
        throw RuntimeException(QStringLiteral("a control named \"%1\" already exists").arg(name));
    control->setObjectName(name);
    if (auto* w = qobject_cast<QWidget*>(control))
        w->setParent(content_);
    else
        control->setParent(content_);
}

QObject* DesktopWindow::ControlByName_(const QString& name) const
{
    // (findChild takes an empty name as "any name".)
    return name.isEmpty() ? nullptr : content_->findChild<QObject*>(name, Qt::FindDirectChildrenOnly);
}

QList<QObject*> DesktopWindow::controls() const
{
    QList<QObject*> out;
    for (QObject* o : content_->children())
        if (dynamic_cast<WindowControl*>(o) && !o->objectName().isEmpty())
            out.append(o);
    return out;
}

QStringList DesktopWindow::ControlNames() const
{
    QStringList names;
    for (QObject* o : controls())
        names.append(o->objectName());
    return names;
}

void DesktopWindow::SetBackgroundColor(QRgb c)
{
    backgroundColor_ = c;
}

int DesktopWindow::menuHeight() const
{
    return menuWidget() ? menuWidget()->sizeHint().height() : 0;
}

void DesktopWindow::SetProperties_(const WindowLayout& l)
{
    layout_ = l;
    const int mh = menuHeight();
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (l.hasCloseButton)
        flags |= Qt::WindowCloseButtonHint;
    if (l.hasMaximizeButton)
        flags |= Qt::WindowMaximizeButtonHint;
    if (l.hasMinimizeButton)
        flags |= Qt::WindowMinimizeButtonHint;
    if (l.hasFullScreenButton)
        flags |= Qt::WindowFullscreenButtonHint;
    setWindowFlags(flags);
    setWindowTitle(QString::fromUtf8(l.title));
    if (l.resizeable) {
        setMinimumSize(l.minimumWidth, l.minimumHeight + mh);
        setMaximumSize(l.maximumWidth, l.maximumHeight + mh);
    } else {
        setFixedSize(l.width, l.height + mh);
    }
    resize(l.width, l.height + mh);
    hasBackgroundColor_ = l.hasBackgroundColor;
    if (hasBackgroundColor_) {
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(backgroundColor_));
        setPalette(p);
    }
}

// --------------------------------------------------------------------- menus

void DesktopWindow::SetMenuBar(DesktopMenuBar* bar)
{
    menuBar_ = bar;
    setMenuBar(bar ? MakeMenuBarView(*bar, this, [this](const QString& item) { return runMenuHandler(item); })
                   : nullptr);
}

QAction* DesktopWindow::MenuAction(const QString& itemName) const
{
    return menuWidget() ? menuWidget()->findChild<QAction*>(itemName) : nullptr;
}

void DesktopWindow::AddMenuHandler_(const QString& itemName, std::function<bool()> handler)
{
    menuHandlers_.insert(itemName, std::move(handler));
}

bool DesktopWindow::runMenuHandler(const QString& itemName)
{
    const auto it = menuHandlers_.constFind(itemName);
    if (it == menuHandlers_.constEnd())
        return false;
    bool handled = false;
    const auto handler = it.value();
    Runtime::Guard([&] { handled = handler(); });
    return handled;
}

// ------------------------------------------------------------ events, focus

bool DesktopWindow::RaiseKeyDown(const QString& key)
{
    if (key.isEmpty() || !HandledEvents().contains(QStringLiteral("KeyDown")))
        return false;
    bool handled = false;
    Runtime::Guard([&] { handled = Event_KeyDown(key); });
    return handled;
}

void DesktopWindow::keyPressEvent(QKeyEvent* e)
{
    e->setAccepted(RaiseKeyDown(KeyDownText(e)));
}

bool DesktopWindow::focusNextPrevChild(bool next)
{
    // Qt moves the keyboard on from a control that is disabled while it has
    // it, with the control already disabled; a Tab press starts from an
    // enabled one.
    QWidget* from = focusWidget();
    if (!from || from->isEnabled() || !content_->isAncestorOf(from))
        return QMainWindow::focusNextPrevChild(next);
    QWidget* to = stopKeyControlBefore(from);
    if (to)
        to->setFocus(Qt::TabFocusReason);
    return to != nullptr;  // none: Qt clears the focus
}

QWidget* DesktopWindow::stopKeyControlBefore(QWidget* control) const
{
    for (QWidget* w = control->previousInFocusChain(); w && w != control; w = w->previousInFocusChain()) {
        if (content_->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this) &&
            !TakesStopKeysAsText(w))
            return w;
    }
    return nullptr;
}

void DesktopWindow::closeEvent(QCloseEvent* e)
{
    if (closed_) {
        e->accept();
        return;
    }
    if (HandledEvents().contains(QStringLiteral("Closing")))
        Runtime::Guard([this] { Event_Closing(); });
    closed_ = true;
    unregisterWindow(this);
    endControls();
    e->accept();
    if (Runtime::NestedLoops() > 0 && testAttribute(Qt::WA_DeleteOnClose)) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        deleteAfterNestedLoops(this);
    }
}

void DesktopWindow::endControls()
{
    for (QObject* o : controls())
        dynamic_cast<WindowControl*>(o)->WindowEnded();
}

void DesktopWindow::applyTabOrder()
{
    struct Entry {
        QWidget* w;
        int tab;
    };
    QList<Entry> chain;
    for (QObject* o : controls()) {
        auto* w = qobject_cast<QWidget*>(o);
        auto* c = dynamic_cast<WindowControl*>(o);
        if (!w || w->focusPolicy() == Qt::NoFocus)
            continue;
        if (!c->TabStop()) {
            w->setFocusPolicy(Qt::ClickFocus);
            continue;
        }
        chain.append({w, c->TabIndex()});
    }
    std::stable_sort(chain.begin(), chain.end(), [](const Entry& a, const Entry& b) { return a.tab < b.tab; });
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1].w, chain[i].w);
}

// -------------------------------------------------------------- live windows

DesktopWindow* DesktopWindow::GetImplicitDesktopWindow_(const QString& key)
{
    for (const LiveEntry& e : std::as_const(live()))
        if (e.key == key && e.window && !e.window->closed_)
            return e.window;
    return nullptr;
}

QList<DesktopWindow*> DesktopWindow::LiveWindows()
{
    QList<DesktopWindow*> out;
    for (const LiveEntry& e : std::as_const(live()))
        if (e.window && !e.window->closed_)
            out.append(e.window);
    return out;
}

void DesktopWindow::EndAllWindows()
{
    QList<QPointer<DesktopWindow>> all;
    for (const LiveEntry& e : std::as_const(live()))
        all.append(e.window);
    for (const QPointer<DesktopWindow>& w : all) {
        if (!w)
            continue;
        w->closed_ = true;
        w->endControls();
        delete w.data();
    }
    live().clear();
}

bool DesktopWindow::RuntimeIsEventHandled_(const DesktopWindow* w, const QString& className, const QString& eventName,
                                           bool ownHandlers)
{
    Q_UNUSED(className);
    Q_UNUSED(ownHandlers);
    return w && w->HandledEvents().contains(eventName);
}
