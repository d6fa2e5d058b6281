#include "toolkit/Menu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>

DesktopMenuItem* DesktopMenuItem::MenuAt(qint64 i) const
{
    return (i >= 0 && i < Count()) ? qobject_cast<DesktopMenuItem*>(children().at(i)) : nullptr;
}

namespace {

// The Edit menu's items. Each is one slot of the focused text control, which
// the toolkit's text field and text area both have, and is available when
// the control's properties allow it: a command that changes the text needs a
// writable control, and each needs the property named (or, for Paste, text
// on the clipboard).
struct EditCommand {
    const char* item;
    const char* slot;
    bool changesText;
    const char* needs;
};

constexpr EditCommand kEditCommands[] = {
    {"EditUndo", "undo", true, "undoAvailable"},
    {"EditCut", "cut", true, "hasSelectedText"},
    {"EditCopy", "copy", false, "hasSelectedText"},
    {"EditPaste", "paste", true, nullptr},
    {"EditClear", "DeleteSelectedText", true, "hasSelectedText"},
    {"EditSelectAll", "selectAll", false, "hasText"},
};

const EditCommand* editCommand(const QString& item)
{
    for (const EditCommand& c : kEditCommands)
        if (item == QLatin1String(c.item))
            return &c;
    return nullptr;
}

// The focused control when it can run the command now, or none.
QWidget* editTarget(const EditCommand& c)
{
    QWidget* f = QApplication::focusWidget();
    if (!f || f->metaObject()->indexOfMethod(QByteArray(c.slot) + "()") < 0)
        return nullptr;
    if (c.changesText && f->property("readOnly").toBool())
        return nullptr;
    const bool available = c.needs ? f->property(c.needs).toBool() : !QGuiApplication::clipboard()->text().isEmpty();
    return available ? f : nullptr;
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
