#include "toolkit/DesktopWindow.h"

#include "toolkit/Menu.h"
#include "toolkit/WindowControl.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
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
}  // namespace

DesktopWindow::DesktopWindow(const QString& implicitKey) : implicitKey_(implicitKey)
{
    setAttribute(Qt::WA_DeleteOnClose);
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("content"));
    setCentralWidget(content_);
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
    if (controls_.contains(name))
        throw RuntimeException(QStringLiteral("a control named \"%1\" already exists").arg(name));
    control->setObjectName(name);
    controls_.insert(name, control);
    order_.append(name);
}

QObject* DesktopWindow::ControlByName_(const QString& name) const
{
    return controls_.value(name, nullptr);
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
    buildMenuBarView();
}

QAction* DesktopWindow::MenuAction(const QString& itemName) const
{
    return menuActions_.value(itemName, nullptr);
}

void DesktopWindow::AddMenuHandler_(const QString& itemName, std::function<bool()> handler)
{
    menuHandlers_.insert(itemName, std::move(handler));
}

namespace {
bool isEditCommand(const QString& name)
{
    static const QStringList names = {QStringLiteral("EditUndo"),  QStringLiteral("EditCut"),
                                      QStringLiteral("EditCopy"),  QStringLiteral("EditPaste"),
                                      QStringLiteral("EditClear"), QStringLiteral("EditSelectAll")};
    return names.contains(name);
}

// Whether an edit command can act on the focused text control now.
bool editCommandEnabled(const QString& name)
{
    QWidget* f = QApplication::focusWidget();
    const bool canPaste = !QGuiApplication::clipboard()->text().isEmpty();
    if (auto* le = qobject_cast<QLineEdit*>(f)) {
        const bool ro = le->isReadOnly();
        if (name == QLatin1String("EditUndo"))
            return !ro && le->isUndoAvailable();
        if (name == QLatin1String("EditCut") || name == QLatin1String("EditClear"))
            return !ro && le->hasSelectedText();
        if (name == QLatin1String("EditCopy"))
            return le->hasSelectedText() && le->echoMode() == QLineEdit::Normal;
        if (name == QLatin1String("EditPaste"))
            return !ro && canPaste;
        return !le->text().isEmpty();
    }
    if (auto* te = qobject_cast<QPlainTextEdit*>(f)) {
        const bool ro = te->isReadOnly();
        const bool sel = te->textCursor().hasSelection();
        if (name == QLatin1String("EditUndo"))
            return !ro && te->document()->isUndoAvailable();
        if (name == QLatin1String("EditCut") || name == QLatin1String("EditClear"))
            return !ro && sel;
        if (name == QLatin1String("EditCopy"))
            return sel;
        if (name == QLatin1String("EditPaste"))
            return !ro && canPaste;
        return !te->document()->isEmpty();
    }
    return false;
}

void runEditCommand(const QString& name)
{
    if (!editCommandEnabled(name))
        return;
    QWidget* f = QApplication::focusWidget();
    if (auto* le = qobject_cast<QLineEdit*>(f)) {
        if (name == QLatin1String("EditUndo"))
            le->undo();
        else if (name == QLatin1String("EditCut"))
            le->cut();
        else if (name == QLatin1String("EditCopy"))
            le->copy();
        else if (name == QLatin1String("EditPaste"))
            le->paste();
        else if (name == QLatin1String("EditClear"))
            le->del();
        else
            le->selectAll();
    } else if (auto* te = qobject_cast<QPlainTextEdit*>(f)) {
        if (name == QLatin1String("EditUndo"))
            te->undo();
        else if (name == QLatin1String("EditCut"))
            te->cut();
        else if (name == QLatin1String("EditCopy"))
            te->copy();
        else if (name == QLatin1String("EditPaste"))
            te->paste();
        else if (name == QLatin1String("EditClear"))
            te->textCursor().removeSelectedText();
        else
            te->selectAll();
    }
}
}  // namespace

void DesktopWindow::buildMenuBarView()
{
    menuActions_.clear();
    if (!menuBar_) {
        setMenuBar(nullptr);
        return;
    }
    auto* view = new QMenuBar(this);
    for (qint64 i = 0; i < menuBar_->Count(); ++i) {
        DesktopMenuItem* menuItem = menuBar_->MenuAt(i);
        QMenu* menu = view->addMenu(menuItem->Text());
        menu->menuAction()->setVisible(menuItem->Visible());
        menuActions_.insert(menuItem->Name(), menu->menuAction());
        QList<QPair<DesktopMenuItem*, QAction*>> editItems;
        for (qint64 j = 0; j < menuItem->Count(); ++j) {
            DesktopMenuItem* item = menuItem->MenuAt(j);
            QAction* a = nullptr;
            if (item->IsSeparator()) {
                a = menu->addSeparator();
            } else {
                const QString sc = item->Shortcut();
                if (sc.contains(QLatin1Char('+'))) {
                    a = menu->addAction(item->Text());
                    a->setShortcut(QKeySequence(sc));
                    a->setShortcutContext(Qt::WindowShortcut);
                } else {
                    // A bare key is only shown beside the item: bound, it
                    // would take the typed letter from the window and its
                    // text fields.
                    a = menu->addAction(sc.isEmpty() ? item->Text() : item->Text() + QLatin1Char('\t') + sc);
                }
                connect(a, &QAction::triggered, this, [this, item] { runMenuItem(item); });
                if (isEditCommand(item->Name()))
                    editItems.append({item, a});
            }
            a->setVisible(item->Visible());
            menuActions_.insert(item->Name(), a);
        }
        if (!editItems.isEmpty()) {
            connect(menu, &QMenu::aboutToShow, this, [editItems] {
                for (const auto& [item, action] : editItems)
                    action->setEnabled(!item->AutoEnabled() || editCommandEnabled(item->Name()));
            });
            connect(menu, &QMenu::aboutToHide, this, [editItems] {
                // Shortcuts stay live while the menu is closed.
                for (const auto& [item, action] : editItems)
                    action->setEnabled(true);
            });
        }
    }
    setMenuBar(view);
}

void DesktopWindow::runMenuItem(DesktopMenuItem* item)
{
    if (auto it = menuHandlers_.find(item->Name()); it != menuHandlers_.end()) {
        bool handled = false;
        auto handler = it.value();
        Runtime::Guard([&] { handled = handler(); });
        if (handled)
            return;
    }
    if (qobject_cast<DesktopQuitMenuItem*>(item)) {
        QCoreApplication::quit();
        return;
    }
    if (isEditCommand(item->Name()))
        runEditCommand(item->Name());
}

// ------------------------------------------------------------ events, focus

void DesktopWindow::keyPressEvent(QKeyEvent* e)
{
    const QString key = e->text();
    if (key.isEmpty() || !HandledEvents().contains(QStringLiteral("KeyDown"))) {
        e->ignore();
        return;
    }
    bool handled = false;
    Runtime::Guard([&] { handled = Event_KeyDown(key); });
    e->setAccepted(handled);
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
}

void DesktopWindow::endControls()
{
    for (QObject* o : std::as_const(controls_))
        if (auto* c = dynamic_cast<WindowControl*>(o))
            c->WindowEnded();
}

void DesktopWindow::applyTabOrder()
{
    struct Entry {
        QWidget* w;
        int tab;
    };
    QList<Entry> chain;
    for (const QString& name : std::as_const(order_)) {
        auto* w = qobject_cast<QWidget*>(controls_.value(name));
        auto* c = dynamic_cast<WindowControl*>(controls_.value(name));
        if (!w || !c || w->focusPolicy() == Qt::NoFocus)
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
