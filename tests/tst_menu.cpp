// The menu bar: the item tree MainMenuBar builds once, Window1's menu-item
// accessors, the Qt menus the window shows for it, the standard Edit
// commands on the focused text control, and Help > About.

#include "TestSupport.h"
#include "about/About_Win.h"
#include "app/MainMenuBar.h"
#include "control/Module1.h"
#include "control/Window1.h"
#include "timed/Module2.h"
#include "toolkit/Menu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

namespace {

struct ItemRow {
    const char* menu;  // the menu's name; nullptr for a menu of the bar
    const char* name;
    const char* text;
    const char* shortcut;
    bool quitItem;
};

// The whole bar, in display order.
const ItemRow kTree[] = {
    {nullptr, "FileMenu", "&File", "", false},
    {"FileMenu", "FileQuit", "E&xit", "", true},
    {nullptr, "EditMenu", "&Edit", "", false},
    {"EditMenu", "EditUndo", "&Undo", "Ctrl+Z", false},
    {"EditMenu", "EditSeparator1", "-", "", false},
    {"EditMenu", "EditCut", "Cu&t", "Ctrl+X", false},
    {"EditMenu", "EditCopy", "&Copy", "Ctrl+C", false},
    {"EditMenu", "EditPaste", "&Paste", "Ctrl+V", false},
    {"EditMenu", "EditClear", "&Delete", "", false},
    {"EditMenu", "EditSeparator2", "-", "", false},
    {"EditMenu", "EditSelectAll", "Select &All", "Ctrl+A", false},
    {nullptr, "HelpMenu", "&Help", "", false},
    {"HelpMenu", "AboutItem", "&About", "A", false},
};

// A paste goes in once the clipboard's owner has answered, a turn or so
// after it was asked for.
void settlePaste()
{
    QTest::qWait(20);
}
}  // namespace

class TstMenu : public QObject {
    Q_OBJECT

    std::unique_ptr<SeamRecorder> seams_;
    QStringList trace_;

    // Window1, active, with the focus on the named control.
    Window1* activeWindowWithFocusOn(const QString& control)
    {
        Window1* w = Window1::Window1_();
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w))
            return nullptr;
        auto* c = qobject_cast<QWidget*>(w->ControlByName_(control));
        c->setFocus(Qt::OtherFocusReason);
        if (!WaitFor([&] { return QApplication::focusWidget() == c; }))
            return nullptr;
        return w;
    }

    static void choose(Window1* w, const char* item)
    {
        QAction* a = w->MenuAction(QLatin1String(item));
        QVERIFY2(a, item);
        a->trigger();
    }

private Q_SLOTS:
    void init()
    {
        CloseAllWindows();
        seams_ = std::make_unique<SeamRecorder>();
        FakeSerialDevices::Install();  // no ports: nothing real is opened
        Module1::Reset();
        Module2::ClearDigits();
        trace_.clear();
        Runtime::SetHandlerTrace([this](const char* m) { trace_.append(QLatin1String(m)); });
        QGuiApplication::clipboard()->clear();
    }

    void cleanup()
    {
        CloseAllWindows();
        QVERIFY(DesktopWindow::LiveWindows().isEmpty());
        Runtime::SetHandlerTrace(nullptr);
        seams_.reset();
        SerialDevices::SetSource(nullptr);
        Module1::Reset();
    }

    // The tree in display order: names, texts, shortcut texts, item
    // classes; every item enabled automatically and visible.
    void menuTree()
    {
        MainMenuBar* bar = MainMenuBar::MainMenuBar_();
        QStringList seen;
        for (qint64 m = 0; m < bar->Count(); ++m) {
            DesktopMenuItem* menu = bar->MenuAt(m);
            seen.append(QStringLiteral("/") + menu->Name());
            for (qint64 i = 0; i < menu->Count(); ++i)
                seen.append(menu->Name() + QLatin1Char('/') + menu->MenuAt(i)->Name());
        }
        QStringList expected;
        for (const ItemRow& r : kTree)
            expected.append(QLatin1String(r.menu ? r.menu : "") + QLatin1Char('/') + QLatin1String(r.name));
        QCOMPARE(seen, expected);
        QCOMPARE(bar->Count(), 3);
        QCOMPARE(bar->Child(QStringLiteral("FileMenu"))->Count(), 1);
        QCOMPARE(bar->Child(QStringLiteral("EditMenu"))->Count(), 8);
        QCOMPARE(bar->Child(QStringLiteral("HelpMenu"))->Count(), 1);

        for (const ItemRow& r : kTree) {
            DesktopMenuItem* item = bar->Lookup_(QLatin1String(r.name));
            QVERIFY2(item, r.name);
            QCOMPARE(item->Text(), QLatin1String(r.text));
            QCOMPARE(item->Shortcut(), QLatin1String(r.shortcut));
            QCOMPARE(bool(qobject_cast<DesktopQuitMenuItem*>(item)), r.quitItem);
            QCOMPARE(item->IsSeparator(), QByteArray(r.text) == "-");
            QVERIFY(item->AutoEnabled());
            QVERIFY(item->Visible());
            if (!r.menu)
                QCOMPARE(bar->Child(QLatin1String(r.name)), item);
            else
                QCOMPARE(bar->Child(QLatin1String(r.menu))->Child(QLatin1String(r.name)), item);
        }
        QVERIFY(!bar->Lookup_(QStringLiteral("NoSuchItem")));
    }

    // Built once: later requests, Window1's included, get the same bar.
    void barBuiltOnceAndShared()
    {
        MainMenuBar* bar = MainMenuBar::MainMenuBar_();
        const int builds = MainMenuBar::BuildCount();
        QCOMPARE(builds, 1);
        QCOMPARE(MainMenuBar::MainMenuBar_(), bar);
        Window1* w = Window1::Window1_();
        QCOMPARE(w->MenuBar(), static_cast<DesktopMenuBar*>(bar));
        w->Close();
        QVERIFY(WaitFor([] { return !DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("Window1.Window1")); }));
        QCOMPARE(Window1::Window1_()->MenuBar(), static_cast<DesktopMenuBar*>(bar));
        QCOMPARE(MainMenuBar::BuildCount(), builds);
    }

    void windowMenuItemAccessors()
    {
        Window1* w = Window1::Window1_();
        DesktopMenuBar* bar = w->MenuBar();
        const QList<QPair<const char*, DesktopMenuItem*>> items = {
            {"HelpMenu", w->HelpMenu()},
            {"AboutItem", w->AboutItem()},
            {"EditMenu", w->EditMenu()},
            {"EditSelectAll", w->EditSelectAll()},
            {"EditSeparator2", w->EditSeparator2()},
            {"EditClear", w->EditClear()},
            {"EditPaste", w->EditPaste()},
            {"EditCopy", w->EditCopy()},
            {"EditCut", w->EditCut()},
            {"EditSeparator1", w->EditSeparator1()},
            {"EditUndo", w->EditUndo()},
            {"FileMenu", w->FileMenu()},
            {"FileQuit", w->FileQuit()},
        };
        QCOMPARE(items.size(), 13);
        for (const auto& [name, item] : items) {
            QVERIFY2(item, name);
            QCOMPARE(item, bar->Lookup_(QLatin1String(name)));
            QCOMPARE(item->Name(), QLatin1String(name));
        }
        DesktopQuitMenuItem* quit = w->FileQuit();
        QVERIFY(quit);
        QCOMPARE(QLatin1String(quit->metaObject()->className()), QLatin1String("DesktopQuitMenuItem"));
    }

    // clang-format off
    void qtMenuView_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("actionText");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<bool>("separator");
        QTest::newRow("FileQuit") << "FileQuit" << "E&xit" << QKeySequence() << false;
        QTest::newRow("EditUndo") << "EditUndo" << "&Undo" << QKeySequence(Qt::CTRL | Qt::Key_Z) << false;
        QTest::newRow("EditSeparator1") << "EditSeparator1" << "" << QKeySequence() << true;
        QTest::newRow("EditCut") << "EditCut" << "Cu&t" << QKeySequence(Qt::CTRL | Qt::Key_X) << false;
        QTest::newRow("EditCopy") << "EditCopy" << "&Copy" << QKeySequence(Qt::CTRL | Qt::Key_C) << false;
        QTest::newRow("EditPaste") << "EditPaste" << "&Paste" << QKeySequence(Qt::CTRL | Qt::Key_V) << false;
        QTest::newRow("EditClear") << "EditClear" << "&Delete" << QKeySequence() << false;
        QTest::newRow("EditSeparator2") << "EditSeparator2" << "" << QKeySequence() << true;
        QTest::newRow("EditSelectAll") << "EditSelectAll" << "Select &All" << QKeySequence(Qt::CTRL | Qt::Key_A)
                                       << false;
        // The bare "A" is shown after a tab but not bound as a key.
        QTest::newRow("AboutItem") << "AboutItem" << "&About\tA" << QKeySequence() << false;
    }
    // clang-format on

    // What Window1 shows for the bar: three menus in order, each item as a
    // Qt action with its text, its key binding (only the Ctrl shortcuts) and
    // its place.
    void qtMenuView()
    {
        QFETCH(QString, name);
        QFETCH(QString, actionText);
        QFETCH(QKeySequence, keys);
        QFETCH(bool, separator);
        Window1* w = Window1::Window1_();
        QStringList menus;
        for (QAction* a : w->menuBar()->actions())
            menus.append(a->text());
        QCOMPARE(menus, (QStringList{"&File", "&Edit", "&Help"}));

        QAction* a = w->MenuAction(name);
        QVERIFY(a);
        QCOMPARE(a->isSeparator(), separator);
        if (!separator)
            QCOMPARE(a->text(), actionText);
        QCOMPARE(a->shortcut(), keys);
        QCOMPARE(a->shortcuts().size(), keys.isEmpty() ? 0 : 1);
        QVERIFY(a->isVisible());
        QVERIFY(a->isEnabled());

        // It sits in its menu at the tree's place.
        QString menuName;
        int index = -1;
        for (const ItemRow& r : kTree) {
            if (!r.menu)
                continue;
            if (menuName != QLatin1String(r.menu)) {
                menuName = QLatin1String(r.menu);
                index = -1;
            }
            ++index;
            if (name == QLatin1String(r.name))
                break;
        }
        QMenu* menu = w->MenuAction(menuName)->menu();
        QVERIFY(menu);
        QCOMPARE(menu->actions().indexOf(a), index);
    }

    // With the focus on a button, a typed "a" or "A" goes to Window1's key
    // handling (a connects, A presses Connect), never to the About item.
    void letterAIsTheWindowsNotAbouts_data()
    {
        QTest::addColumn<QChar>("key");
        QTest::addColumn<QStringList>("handlers");
        QTest::newRow("a") << QChar('a') << QStringList();
        QTest::newRow("A") << QChar('A') << QStringList{"ConnectButton_Pressed"};
    }

    void letterAIsTheWindowsNotAbouts()
    {
        QFETCH(QChar, key);
        QFETCH(QStringList, handlers);
        Window1* w = activeWindowWithFocusOn(QStringLiteral("Button1"));
        QVERIFY(w);
        QSignalSpy about(w->MenuAction(QStringLiteral("AboutItem")), &QAction::triggered);
        trace_.clear();
        QTest::keyClick(QApplication::focusWidget(), key.toLatin1());
        // No port is listed, so the connection attempt fails with its beep
        // and message: the key reached the window's Connect.
        QVERIFY(WaitFor([&] { return !seams_->events.isEmpty(); }));
        QCOMPARE(seams_->Messages(), QStringList{QStringLiteral("The selected serial device could not be opened.")});
        QCOMPARE(seams_->Beeps(), 1);
        QCOMPARE(trace_.mid(0, handlers.size()), handlers);
        QCOMPARE(about.count(), 0);
        QVERIFY(!LiveAbout());
    }

    // The Ctrl shortcuts are live on the window even with the focus on a
    // button, where no text control takes them.
    void ctrlShortcutsTriggerTheirItems_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("key");
        QTest::newRow("Undo") << "EditUndo" << int(Qt::Key_Z);
        QTest::newRow("Cut") << "EditCut" << int(Qt::Key_X);
        QTest::newRow("Copy") << "EditCopy" << int(Qt::Key_C);
        QTest::newRow("Paste") << "EditPaste" << int(Qt::Key_V);
        QTest::newRow("Select All") << "EditSelectAll" << int(Qt::Key_A);
    }

    void ctrlShortcutsTriggerTheirItems()
    {
        QFETCH(QString, item);
        QFETCH(int, key);
        Window1* w = activeWindowWithFocusOn(QStringLiteral("Button1"));
        QVERIFY(w);
        QSignalSpy spy(w->MenuAction(item), &QAction::triggered);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(spy.count(), 1);
        QVERIFY(seams_->events.isEmpty());
    }

    // Select All, then Delete, on the focused field and on the log; the
    // field's handler sees the change like any other edit.
    void selectAllAndDelete_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("RPMFLD") << "RPMFLD";
        QTest::newRow("TextArea1") << "TextArea1";
    }

    void selectAllAndDelete()
    {
        QFETCH(QString, control);
        Window1* w = activeWindowWithFocusOn(control);
        QVERIFY(w);
        w->RPMFLD()->SetText(QStringLiteral("250"));
        w->TextArea1()->SetText(QStringLiteral("OK 1\r\nOK 2"));
        QCOMPARE(Module1::RPM, 250);
        choose(w, "EditSelectAll");
        choose(w, "EditClear");
        if (control == QLatin1String("RPMFLD")) {
            // Emptied, the field takes the value 0, which its slider writes
            // back as "0".
            QCOMPARE(Module1::RPM, 0);
            QCOMPARE(w->RPMSlider()->Value(), 0);
            QCOMPARE(w->RPMFLD()->Text(), QStringLiteral("0"));
            QCOMPARE(w->TextArea1()->Text(), QStringLiteral("OK 1\r\nOK 2"));
        } else {
            QCOMPARE(w->TextArea1()->Text(), QString());
            QCOMPARE(w->RPMFLD()->Text(), QStringLiteral("250"));
        }
    }

    // Copy from the log, paste into a field and back; Cut empties what it
    // took; Undo takes back the operator's last edit in the focused field.
    void copyCutPasteUndo()
    {
        Window1* w = activeWindowWithFocusOn(QStringLiteral("TextArea1"));
        QVERIFY(w);
        w->TextArea1()->SetText(QStringLiteral("120"));
        choose(w, "EditSelectAll");
        choose(w, "EditCopy");
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("120"));
        QCOMPARE(w->TextArea1()->Text(), QStringLiteral("120"));

        w->RAMPFLD()->setFocus(Qt::OtherFocusReason);
        QVERIFY(WaitFor([&] { return QApplication::focusWidget() == w->RAMPFLD(); }));
        choose(w, "EditPaste");
        settlePaste();
        // 120 is beyond the ramping slider's 100: what the field shows then
        // is the run values' business; the paste itself arrived.
        QVERIFY(w->RAMPFLD()->Text() == QStringLiteral("120") || w->RAMPFLD()->Text() == QStringLiteral("100"));
        QVERIFY(Module1::RAMP > 0);

        // Letters are refused by the mask on a paste as well.
        QGuiApplication::clipboard()->setText(QStringLiteral("abc"));
        w->PROTFLD()->setFocus(Qt::OtherFocusReason);
        QVERIFY(WaitFor([&] { return QApplication::focusWidget() == w->PROTFLD(); }));
        choose(w, "EditPaste");
        settlePaste();
        QCOMPARE(w->PROTFLD()->Text(), QString());

        // Cut from the log: the text moves to the clipboard.
        w->TextArea1()->SetText(QStringLiteral("reply"));
        w->TextArea1()->setFocus(Qt::OtherFocusReason);
        QVERIFY(WaitFor([&] { return QApplication::focusWidget() == w->TextArea1(); }));
        choose(w, "EditSelectAll");
        choose(w, "EditCut");
        QCOMPARE(w->TextArea1()->Text(), QString());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("reply"));
        choose(w, "EditPaste");
        settlePaste();
        choose(w, "EditPaste");
        settlePaste();
        QCOMPARE(w->TextArea1()->Text(), QStringLiteral("replyreply"));

        // Undo takes back what the operator typed into the log, and only
        // that: text the program put there is not undone.
        w->TextArea1()->SetText(QStringLiteral("OK\r\n"));
        w->TextArea1()->moveCursor(QTextCursor::End);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("note"));
        QCOMPARE(w->TextArea1()->Text(), QStringLiteral("OK\r\nnote"));
        choose(w, "EditUndo");
        QCOMPARE(w->TextArea1()->Text(), QStringLiteral("OK\r\n"));
        choose(w, "EditUndo");
        QCOMPARE(w->TextArea1()->Text(), QStringLiteral("OK\r\n"));
        QVERIFY(seams_->events.isEmpty());
    }

    // Which Edit items the menu offers as it opens, by the focused control
    // and its state; once the menu closes, all of them are live again for
    // their shortcuts. Paste is offered wherever the focused control takes a
    // paste, whatever the clipboard holds: the menu never reads the
    // clipboard (under X a hung owner of it would hold the window).
    void editItemsOfferedWhenTheMenuOpens_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QStringList>("offered");
        const QString none;
        // clang-format off
        QTest::newRow("empty field") << "RPMFLD" << none << false << none << none << QStringList{"EditPaste"};
        QTest::newRow("field, clipboard text") << "RPMFLD" << "250" << false << none << "9"
                                               << QStringList{"EditPaste", "EditSelectAll"};
        QTest::newRow("field, selection") << "RPMFLD" << "250" << true << none << none
                                          << QStringList{"EditCut", "EditCopy", "EditPaste", "EditClear",
                                                         "EditSelectAll"};
        // The slider writes the typed value back into the field, as the
        // program's own text: nothing is left to undo.
        QTest::newRow("field, typed into") << "RPMFLD" << none << false << "7" << none
                                           << QStringList{"EditPaste", "EditSelectAll"};
        QTest::newRow("read-only field") << "TextField2" << "<1,2,3,4,5>" << true << none << "9"
                                         << QStringList{"EditCopy", "EditSelectAll"};
        QTest::newRow("empty log, clipboard text") << "TextArea1" << none << false << none << "OK"
                                                   << QStringList{"EditPaste"};
        QTest::newRow("empty log, empty clipboard") << "TextArea1" << none << false << none << none
                                                    << QStringList{"EditPaste"};
        QTest::newRow("log, selection") << "TextArea1" << "OK 1\r\n" << true << none << none
                                        << QStringList{"EditCut", "EditCopy", "EditPaste", "EditClear",
                                                       "EditSelectAll"};
        QTest::newRow("log, typed into") << "TextArea1" << none << false << "note" << none
                                         << QStringList{"EditUndo", "EditPaste", "EditSelectAll"};
        QTest::newRow("button") << "Button1" << "250" << false << none << "9" << QStringList{};
        // clang-format on
    }

    void editItemsOfferedWhenTheMenuOpens()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(bool, selectAll);
        QFETCH(QString, typed);
        QFETCH(QString, clipboard);
        QFETCH(QStringList, offered);
        Window1* w = activeWindowWithFocusOn(control);
        QVERIFY(w);
        if (control == QLatin1String("TextArea1"))
            w->TextArea1()->SetText(text);
        else if (control != QLatin1String("Button1"))
            w->ControlAs<DesktopTextField>(control)->SetText(text);
        if (selectAll)
            QMetaObject::invokeMethod(QApplication::focusWidget(), "selectAll");
        if (!typed.isEmpty())
            QTest::keyClicks(QApplication::focusWidget(), typed);
        setCountingClipboard(clipboard);

        QMenu* edit = w->MenuAction(QStringLiteral("EditMenu"))->menu();
        const QStringList items = {"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"};
        Q_EMIT edit->aboutToShow();
        QStringList enabled;
        for (const QString& item : items)
            if (w->MenuAction(item)->isEnabled())
                enabled.append(item);
        QCOMPARE(enabled, offered);
        QCOMPARE(CountingMimeData::reads, 0);
        Q_EMIT edit->aboutToHide();
        for (const QString& item : items)
            QVERIFY2(w->MenuAction(item)->isEnabled(), qPrintable(item));
    }

    // A paste reads the clipboard as often by Edit > Paste and by Ctrl+V as
    // by the control's own paste: the way to it reads nothing more. With
    // nothing on the clipboard, it changes nothing.
    void pasteReadsTheClipboardOnlyToPaste_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("pasted");
        QTest::newRow("field") << "RPMFLD"
                               << "42"
                               << "42";
        QTest::newRow("field, empty clipboard") << "RPMFLD" << QString() << "";
        QTest::newRow("log") << "TextArea1"
                             << "OK"
                             << "OK";
        QTest::newRow("log, empty clipboard") << "TextArea1" << QString() << "";
    }

    void pasteReadsTheClipboardOnlyToPaste()
    {
        QFETCH(QString, control);
        QFETCH(QString, clipboard);
        QFETCH(QString, pasted);
        Window1* w = activeWindowWithFocusOn(control);
        QVERIFY(w);
        QWidget* c = QApplication::focusWidget();
        const auto text = [&] {
            return control == QLatin1String("RPMFLD") ? w->RPMFLD()->Text() : w->TextArea1()->Text();
        };
        const auto clear = [&] {
            if (control == QLatin1String("RPMFLD"))
                w->RPMFLD()->SetText(QString());
            else
                w->TextArea1()->SetText(QString());
        };

        clear();
        setCountingClipboard(clipboard);
        QMetaObject::invokeMethod(c, "paste");
        settlePaste();
        const int direct = CountingMimeData::reads;
        QCOMPARE(text(), pasted);
        QVERIFY(direct > 0);

        clear();
        setCountingClipboard(clipboard);
        choose(w, "EditPaste");
        settlePaste();
        QCOMPARE(CountingMimeData::reads, direct);
        QCOMPARE(text(), pasted);

        clear();
        setCountingClipboard(clipboard);
        QTest::keyClick(c, Qt::Key_V, Qt::ControlModifier);
        settlePaste();
        QCOMPARE(CountingMimeData::reads, direct);
        QCOMPARE(text(), pasted);
        QVERIFY(seams_->events.isEmpty());
    }

    // A text control's own context menu offers its commands by the same
    // rules as the Edit menu, without reading the clipboard as it opens (a
    // hung owner of the clipboard would hold the window, and the stop keys,
    // while it is asked); its Paste pastes.
    void contextMenuOffersWithoutReadingTheClipboard_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<QStringList>("offered");
        const QString none;
        // clang-format off
        QTest::newRow("empty field") << "RPMFLD" << none << false << QStringList{"&Paste"};
        QTest::newRow("field, selection") << "RPMFLD" << "250" << true
                                          << QStringList{"Cu&t", "&Copy", "&Paste", "Delete", "Select All"};
        QTest::newRow("read-only field") << "TextField2" << "<1,2,3,4,5>" << false << QStringList{"Select All"};
        QTest::newRow("empty log") << "TextArea1" << none << false << QStringList{"&Paste"};
        QTest::newRow("log, selection") << "TextArea1" << "OK 1\r\n" << true
                                        << QStringList{"Cu&t", "&Copy", "&Paste", "Delete", "Select All"};
        // clang-format on
    }

    void contextMenuOffersWithoutReadingTheClipboard()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(bool, selectAll);
        QFETCH(QStringList, offered);
        Window1* w = activeWindowWithFocusOn(control);
        QVERIFY(w);
        QWidget* c = QApplication::focusWidget();
        auto* log = qobject_cast<DesktopTextArea*>(c);
        auto* field = qobject_cast<DesktopTextField*>(c);
        if (log)
            log->SetText(text);
        else
            field->SetText(text);
        if (selectAll)
            QMetaObject::invokeMethod(c, "selectAll");
        setCountingClipboard(QStringLiteral("7"));

        QWidget* target = log ? log->viewport() : c;
        QContextMenuEvent event(QContextMenuEvent::Mouse, target->rect().center(),
                                target->mapToGlobal(target->rect().center()));
        QCoreApplication::sendEvent(target, &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(CountingMimeData::reads, 0);
        QStringList enabled;
        QAction* paste = nullptr;
        for (QAction* a : menu->actions()) {
            const QString item = a->text().section(QLatin1Char('\t'), 0, 0);
            if (a->isEnabled() && !a->isSeparator())
                enabled.append(item);
            if (item == QLatin1String("&Paste"))
                paste = a;
        }
        QCOMPARE(enabled, offered);
        QVERIFY(paste);
        if (!paste->isEnabled()) {
            menu->close();
            return;
        }
        paste->trigger();
        settlePaste();
        menu->close();
        const QString now = log ? log->Text() : field->Text();
        QCOMPARE(now, selectAll ? QStringLiteral("7") : text + QStringLiteral("7"));
    }

    // Edit commands with no text control focused do nothing.
    void editCommandsWithFocusOnAButtonDoNothing()
    {
        Window1* w = activeWindowWithFocusOn(QStringLiteral("Button1"));
        QVERIFY(w);
        w->RPMFLD()->SetText(QStringLiteral("250"));
        w->TextArea1()->SetText(QStringLiteral("log"));
        QGuiApplication::clipboard()->setText(QStringLiteral("9"));
        for (const char* item : {"EditSelectAll", "EditCut", "EditClear", "EditPaste", "EditUndo"})
            choose(w, item);
        QCOMPARE(w->RPMFLD()->Text(), QStringLiteral("250"));
        QCOMPARE(w->TextArea1()->Text(), QStringLiteral("log"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("9"));
    }

    // Help > About is Window1's: it shows the About window, not modal, and
    // reports the choice handled; a second choice shows the same window.
    void aboutShowsTheAboutWindow()
    {
        Window1* w = Window1::Window1_();
        QVERIFY(!LiveAbout());
        choose(w, "AboutItem");
        About_Win* about = LiveAbout();
        QVERIFY(about);
        QVERIFY(about->isVisible());
        QVERIFY(!about->isModal());
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(w->isVisible());
        QVERIFY(w->isEnabled());

        QVERIFY(w->AboutItem_Action_());
        QCOMPARE(LiveAbout(), about);
        choose(w, "AboutItem");
        QCOMPARE(LiveAbout(), about);
        QCOMPARE(DesktopWindow::LiveWindows().size(), 2);
        QVERIFY(seams_->events.isEmpty());
    }

    // A Window1 built anew binds About again.
    void aboutBoundAgainInAFreshWindow1()
    {
        QPointer<Window1> first = Window1::Window1_();
        first->Close();
        QVERIFY(WaitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return first.isNull();
        }));
        Window1* second = Window1::Window1_();
        choose(second, "AboutItem");
        QVERIFY(LiveAbout());
    }
};

QTEST_MAIN(TstMenu)
#include "tst_menu.moc"
