#include "toolkit/Menu.h"

#include "toolkit/Controls.h"
#include "toolkit/DesktopWindow.h"
#include "toolkit/StopKeys.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

DesktopMenuItem* DesktopMenuItem::MenuAt(qint64 i) const
{
    return (i >= 0 && i < Count()) ? qobject_cast<DesktopMenuItem*>(children().at(i)) : nullptr;
}

namespace {

// The commands on a text control: the Edit menu's items (by name) and the
// control's own context menu (in Qt's words, with a separator before some).
// Each is one slot of the control, which the toolkit's text field and text
// area both have, and is available when the control's properties allow it:
// a command that changes the text needs a writable control, and each needs
// the property named. Paste needs nothing more: whether the clipboard holds
// text is not asked, since asking waits for the program that owns the
// clipboard, and one that hangs would hold the window as the menu opens. A
// Paste with nothing to paste does nothing.
struct EditCommand {
    const char* item;  // none: not in the Edit menu
    const char* contextText;
    bool separatorBefore;
    QKeySequence::StandardKey key;
    const char* slot;
    bool changesText;
    const char* needs;
};

const EditCommand kEditCommands[] = {
    {"EditUndo", "&Undo", false, QKeySequence::Undo, "undo", true, "undoAvailable"},
    {nullptr, "&Redo", false, QKeySequence::Redo, "redo", true, "redoAvailable"},
    {"EditCut", "Cu&t", true, QKeySequence::Cut, "cut", true, "hasSelectedText"},
    {"EditCopy", "&Copy", false, QKeySequence::Copy, "copy", false, "hasSelectedText"},
    {"EditPaste", "&Paste", false, QKeySequence::Paste, "paste", true, nullptr},
    {"EditClear", "Delete", false, QKeySequence::UnknownKey, "DeleteSelectedText", true, "hasSelectedText"},
    {"EditSelectAll", "Select All", true, QKeySequence::SelectAll, "selectAll", false, "hasText"},
};

const EditCommand* editCommand(const QString& item)
{
    for (const EditCommand& c : kEditCommands)
        if (c.item && item == QLatin1String(c.item))
            return &c;
    return nullptr;
}

// Whether the control can run the command now.
bool canRun(const QWidget* control, const EditCommand& c)
{
    if (!control || control->metaObject()->indexOfMethod(QByteArray(c.slot) + "()") < 0)
        return false;
    if (c.changesText && control->property("readOnly").toBool())
        return false;
    return !c.needs || control->property(c.needs).toBool();
}

// The focused control when it can run the command now, or none.
QWidget* editTarget(const EditCommand& c)
{
    QWidget* f = QApplication::focusWidget();
    return canRun(f, c) ? f : nullptr;
}

void runEditCommand(const EditCommand& c)
{
    if (QWidget* target = editTarget(c))
        QMetaObject::invokeMethod(target, c.slot);
}

QAction* addItem(QMenu* menu, const DesktopMenuItem& item)
{
    if (item.IsSeparator())
        return menu->addSeparator();
    const QString sc = item.Shortcut();
    if (sc.contains(QLatin1Char('+'))) {
        QAction* a = menu->addAction(item.Text());
        a->setShortcut(QKeySequence(sc));
        a->setShortcutContext(Qt::WindowShortcut);
        return a;
    }
    // A bare key is only shown beside the item: bound, it would take the
    // typed letter from the window and its text fields.
    return menu->addAction(sc.isEmpty() ? item.Text() : item.Text() + QLatin1Char('\t') + sc);
}

}  // namespace

QMenuBar* MakeMenuBarView(const DesktopMenuBar& bar, QWidget* window, std::function<bool(const QString& item)> handler)
{
    auto* view = new QMenuBar(window);
    for (qint64 i = 0; i < bar.Count(); ++i) {
        const DesktopMenuItem* menuItem = bar.MenuAt(i);
        QMenu* menu = view->addMenu(menuItem->Text());
        menu->menuAction()->setObjectName(menuItem->Name());
        menu->menuAction()->setVisible(menuItem->Visible());
        QList<QPair<const DesktopMenuItem*, QAction*>> editItems;
        for (qint64 j = 0; j < menuItem->Count(); ++j) {
            const DesktopMenuItem* item = menuItem->MenuAt(j);
            QAction* a = addItem(menu, *item);
            a->setObjectName(item->Name());
            a->setVisible(item->Visible());
            if (item->IsSeparator())
                continue;
            const bool quits = qobject_cast<const DesktopQuitMenuItem*>(item);
            const EditCommand* edit = editCommand(item->Name());
            QObject::connect(a, &QAction::triggered, window, [handler, name = item->Name(), quits, edit] {
                if (handler(name))
                    return;
                if (quits)
                    QCoreApplication::quit();
                else if (edit)
                    runEditCommand(*edit);
            });
            if (edit)
                editItems.append({item, a});
        }
        if (!editItems.isEmpty()) {
            QObject::connect(menu, &QMenu::aboutToShow, window, [editItems] {
                for (const auto& [item, action] : editItems)
                    action->setEnabled(!item->AutoEnabled() || editTarget(*editCommand(item->Name())));
            });
            QObject::connect(menu, &QMenu::aboutToHide, window, [editItems] {
                // Shortcuts stay live while the menu is closed.
                for (const auto& [item, action] : editItems)
                    action->setEnabled(true);
            });
        }
    }
    return view;
}

void ShowEditContextMenu(QWidget* control, const QPoint& globalPos)
{
    auto* menu = new QMenu(control);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const EditCommand& c : kEditCommands) {
        if (c.separatorBefore)
            menu->addSeparator();
        const QKeySequence key(c.key);
        QAction* a =
            menu->addAction(QString::fromLatin1(c.contextText) +
                            (key.isEmpty() ? QString() : QLatin1Char('\t') + key.toString(QKeySequence::NativeText)));
        a->setEnabled(canRun(control, c));
        QObject::connect(a, &QAction::triggered, control,
                         [control, slot = c.slot] { QMetaObject::invokeMethod(control, slot); });
    }
    menu->popup(globalPos);
}

// ------------------------------------------------- the stop keys and menus

namespace {

// The open menu that a key goes to: the menu open in front, or the menu bar
// while it holds the keyboard (after a lone Alt, or after Escape closed one
// of its menus and left its title highlighted); none otherwise.
QWidget* menuTakingKey(QObject* receiver)
{
    auto* w = qobject_cast<QWidget*>(receiver);
    if (!w)
        return nullptr;
    if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        return w->window() == popup ? popup : nullptr;
    auto* bar = qobject_cast<QMenuBar*>(w);
    return bar && bar->hasFocus() ? bar : nullptr;
}

// Whether an item of the menu (a title of the bar) that can be chosen has
// the letter as its access key. A greyed item's access key does nothing.
bool isAccessKeyOf(const QWidget* menu, QChar letter)
{
    const int key = letter.toUpper().unicode();
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible() || !a->isEnabled())
            continue;
        const QKeySequence mnemonic = QKeySequence::mnemonic(a->text());
        if (!mnemonic.isEmpty() && int(mnemonic[0].key()) == key)
            return true;
    }
    return false;
}

// The window a menu belongs to: the one of its menu bar, or of the control
// whose context menu it is.
DesktopWindow* ownerOf(QWidget* menu)
{
    for (QWidget* w = menu; w; w = w->parentWidget())
        if (auto* window = qobject_cast<DesktopWindow*>(w))
            return window;
    return nullptr;
}

// Closes every open menu and takes the keyboard from the menu bar, back to
// the control that had it before.
void closeMenus()
{
    for (int i = 0; i < 16; ++i) {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup)
            break;
        popup->close();
    }
    if (auto* bar = qobject_cast<QMenuBar*>(QApplication::focusWidget())) {
        // As on Escape: the bar leaves its keyboard navigation and gives the
        // keyboard back.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &escape);
        if (bar->hasFocus())
            bar->clearFocus();
    }
}

// The emergency stop wins over the menus: a stop key that an open menu or
// the menu bar would take (to open a menu again, to choose its highlighted
// item, or to do nothing) closes the menus and goes to its window's KeyDown
// instead, as from any control that does not take it as text. Only d and D
// that an item of the open menu has as its access key keep their meaning
// there.
// A drag (the mouse held on selected text and moved) takes every key until
// it ends: Qt's drag watches the keys for Escape and keeps all of them. A
// stop key that the drag's source would not take as text cancels the drag
// and goes to the source's window's KeyDown instead. The filter is made once
// the drag runs, so that it sees the keys before the drag does, and ends
// with the drag.
class DragStopKeys : public QObject {
public:
    explicit DragStopKeys(QDrag* drag) : QObject(drag), drag_(drag) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        const QString text = StopKeyText(static_cast<QKeyEvent*>(e));
        if (text.isEmpty())
            return false;
        auto* source = qobject_cast<QWidget*>(drag_->source());
        DesktopWindow* window = source ? ownerOf(source) : nullptr;
        if (!window)
            return false;
        // The source may be a part of its text control (a text area's view).
        for (QWidget* w = source; w && w != window; w = w->parentWidget())
            if (TakesStopKeysAsText(w))
                return false;
        QDrag::cancel();
        e->accept();
        window->RaiseKeyDown(text);
        return true;
    }

private:
    QDrag* drag_;
};

// A child just added to a widget may be a drag about to run; once it is
// (on the next turn, from within the drag's own event loop), its stop keys
// are watched.
void watchForDrag(QObject* child)
{
    QTimer::singleShot(0, qApp, [child = QPointer<QObject>(child)] {
        if (auto* drag = qobject_cast<QDrag*>(child.data()); drag && !drag->findChild<DragStopKeys*>())
            new DragStopKeys(drag);
    });
}

class MenuStopKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* receiver, QEvent* e) override
    {
        if (e->type() == QEvent::ChildAdded && receiver->isWidgetType())
            watchForDrag(static_cast<QChildEvent*>(e)->child());
        if (e->type() == QEvent::KeyRelease)
            return takeRelease(static_cast<QKeyEvent*>(e));
        if (e->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(e);
        // The key goes down again: the release taken with it went elsewhere
        // (to the closing menu's window), and this one's is the control's.
        if (key->key() == releaseTaken_ && !key->isAutoRepeat())
            releaseTaken_ = 0;
        const QString text = StopKeyText(key);
        if (text.isEmpty())
            return false;
        // With Ctrl held a letter is no access key.
        const bool accessKey = text.front() != u' ' && !(key->modifiers() & Qt::ControlModifier);
        QWidget* menu = menuTakingKey(receiver);
        if (!menu || (accessKey && isAccessKeyOf(menu, text.front())))
            return false;
        DesktopWindow* window = ownerOf(menu);
        if (!window)
            return false;
        closeMenus();
        // Its release goes nowhere either: the control that has the keyboard
        // now never saw the key go down.
        releaseTaken_ = key->key();
        key->accept();
        window->RaiseKeyDown(text);
        return true;
    }

private:
    bool takeRelease(const QKeyEvent* e)
    {
        if (releaseTaken_ == 0 || e->key() != releaseTaken_ || e->isAutoRepeat())
            return false;
        releaseTaken_ = 0;
        return true;
    }

    int releaseTaken_ = 0;
};

}  // namespace

void RouteStopKeysPastMenus()
{
    static QPointer<MenuStopKeys> filter;
    if (filter || !qApp)
        return;
    filter = new MenuStopKeys(qApp);
    qApp->installEventFilter(filter);
}
