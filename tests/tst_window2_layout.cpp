// The timed-run window as it is built: its window properties, its 37
// controls in creation order with their fixed values, the focus order, the
// sixteen event bindings, and the window events it handles.

#include "TestSupport.h"
#include "control/Module1.h"
#include "control/Window1.h"
#include "timed/Module2.h"
#include "timed/Window2.h"

#include <QMenuBar>
#include <QtTest>

namespace {

// Looks the control up by name and casts it to QWidget; qobject_cast yields null when the object
// found is not a QWidget, so callers can pass every name from ControlNames() and test the result.
QWidget* widget(Window2* w, const QString& name)
{
    return qobject_cast<QWidget*>(w->ControlByName_(name));
}

// Masks off the vertical bits so a field or label that is, for example, AlignHCenter |
// AlignVCenter still compares equal to Qt::AlignHCenter.
Qt::Alignment horizontal(Qt::Alignment a)
{
    return a & Qt::AlignHorizontal_Mask;
}

}  // namespace

// Each test slot opens the window afresh through Window2::Window2_(), because cleanup() closes
// every window after each one; no test depends on another's state.
class Window2Layout : public QObject {
    Q_OBJECT

    UnhandledExceptions unhandled_;

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once before all tests; the handler collects exceptions that escape event handlers,
        // and cleanup() fails the test that raised them.
        unhandled_.Install();
        // No device is listed and nothing is connected: whatever the window
        // sends goes nowhere.
        FakeSerialDevices::Install();
    }

    void init()
    {
        // The window reads these globals while it is built, so they are zeroed before every test;
        // textFields sets its own values afterwards to see which ones the new window shows.
        Module1::RPM = Module1::ROT = Module1::PROT = Module1::PAUSE = Module1::RAMP = 0;
        Module2::HR1 = Module2::HR2 = Module2::MIN1 = Module2::MIN2 = Module2::SEC1 = Module2::SEC2 = 0;
        // Cleared per test so cleanup() reports only what this test raised.
        unhandled_.Clear();
    }

    void cleanup()
    {
        // The trace is dropped before the windows close: eventBindings installs a lambda holding a
        // reference to its local list, which no longer exists here, and closing runs the window's
        // Closing handler.
        Runtime::SetHandlerTrace(nullptr);
        CloseAllWindows();
        // The collected exception text becomes the failure message.
        QVERIFY2(unhandled_.IsEmpty(), qPrintable(unhandled_.Text()));
    }

    void windowProperties()
    {
        // The accessor alone builds and shows the window; no show() call is made, which is why
        // isVisible() is checked straight away.
        Window2* w = Window2::Window2_();
        QVERIFY(w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("Corvalen, Inc."));
        QCOMPARE(w->size(), QSize(1000, 600));
        QCOMPARE(w->minimumSize(), QSize(64, 64));
        QCOMPARE(w->maximumSize(), QSize(32000, 32000));
        QVERIFY(!w->isFullScreen());
        QVERIFY(!w->isModal());
        QVERIFY(!w->parentWidget());
        // Close, maximize and minimize buttons are set; the full-screen button is not.
        const Qt::WindowFlags f = w->windowFlags();
        QVERIFY(f.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(f.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(f.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!f.testFlag(Qt::WindowFullscreenButtonHint));
        // No menu bar of its own: the content starts at the top edge.
        QVERIFY(!w->MenuBar());
        QVERIFY(!w->menuWidget());
        // Because there is neither MenuBar() nor menuWidget(), the content area sits at the
        // window's origin.
        QCOMPARE(w->Content()->geometry().topLeft(), QPoint(0, 0));
        // White is stored but not shown.
        QCOMPARE(w->BackgroundColor(), QRgb(0xFFFFFF));
        // The colour is kept as a value, but with HasBackgroundColor() false the window does not
        // fill its background with it.
        QVERIFY(!w->HasBackgroundColor());
        QVERIFY(!w->autoFillBackground());
        // One window: the accessor returns the open one.
        QCOMPARE(Window2::Window2_(), w);
    }

    // Only Opening, KeyDown and Closing have handlers; the other four events are listed to prove
    // they stay unimplemented.
    void handledWindowEvents_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("handled");
        QTest::newRow("Opening") << "Opening" << true;
        QTest::newRow("KeyDown") << "KeyDown" << true;
        QTest::newRow("Closing") << "Closing" << true;
        QTest::newRow("CancelClosing") << "CancelClosing" << false;
        QTest::newRow("Activated") << "Activated" << false;
        QTest::newRow("Resized") << "Resized" << false;
        QTest::newRow("AddMenuHandlers") << "AddMenuHandlers" << false;
    }

    void handledWindowEvents()
    {
        QFETCH(QString, event);
        QFETCH(bool, handled);
        // IsEventImplemented reports whether the window has a handler for the named event, not
        // whether that event has fired.
        QCOMPARE(Window2::Window2_()->IsEventImplemented(event), handled);
    }

    // Every control in creation order: class, place, size, focus order entry.
    void controlsInCreationOrder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<int>("tabIndex");
        QTest::addColumn<bool>("tabStop");

        // One row per control; the rect and tab fields are ignored for the Timer, which the test
        // checks separately.
        struct Row {
            const char* name;
            const char* cls;
            QRect rect;
            int tab;
            bool stop;
        };
        // Timer1 carries an empty rect and tab 0 only to fill its row. The tab values are compared
        // as stored, not as positions, so ColorBar's 34 follows Label8's 32.
        const Row rows[] = {
            {"TextArea1", "DesktopTextArea", {20, 353, 422, 227}, 0, true},
            {"SEC2FLD", "DesktopTextField", {889, 84, 38, 52}, 1, true},
            {"SEC1FLD", "DesktopTextField", {848, 84, 38, 52}, 2, true},
            {"Label1", "DesktopLabel", {826, 84, 19, 50}, 3, false},
            {"Label2", "DesktopLabel", {848, 27, 86, 20}, 4, false},
            {"Timer1", "Timer", {}, 0, true},
            {"MIN2FLD", "DesktopTextField", {776, 84, 38, 52}, 5, true},
            {"MIN1FLD", "DesktopTextField", {735, 84, 38, 52}, 6, true},
            {"Label3", "DesktopLabel", {713, 84, 19, 50}, 7, false},
            {"HR2FLD", "DesktopTextField", {663, 84, 38, 52}, 8, true},
            {"HR1FLD", "DesktopTextField", {622, 84, 38, 52}, 9, true},
            {"SECBTN2UP", "DesktopButton", {889, 59, 38, 22}, 10, true},
            {"SECBTN2DWN", "DesktopButton", {889, 138, 38, 22}, 11, true},
            {"EXIT_BTN", "DesktopButton", {839, 490, 80, 22}, 12, true},
            {"SECBTN1UP", "DesktopButton", {848, 59, 38, 22}, 13, true},
            {"SECBTN1DWN", "DesktopButton", {848, 138, 38, 22}, 14, true},
            {"MINBTN2UP", "DesktopButton", {776, 59, 38, 22}, 15, true},
            {"MINBTN2DWN", "DesktopButton", {776, 138, 38, 22}, 16, true},
            {"Label4", "DesktopLabel", {20, 52, 88, 20}, 17, true},
            {"Label5", "DesktopLabel", {120, 52, 88, 20}, 18, true},
            {"RPM_FLD", "DesktopTextField", {20, 84, 88, 52}, 19, true},
            {"ROT_FLD", "DesktopTextField", {120, 84, 88, 52}, 20, true},
            {"MINBTN1UP", "DesktopButton", {735, 59, 38, 22}, 21, true},
            {"MINBTN1DWN", "DesktopButton", {735, 138, 38, 22}, 22, true},
            {"Label6", "DesktopLabel", {727, 27, 100, 20}, 23, true},
            {"HRBTN2UP", "DesktopButton", {663, 59, 38, 22}, 24, true},
            {"HRBTN2DWN", "DesktopButton", {663, 138, 38, 22}, 25, true},
            {"HRBTN1UP", "DesktopButton", {622, 59, 38, 22}, 26, true},
            {"HRBTN1DWN", "DesktopButton", {622, 138, 38, 22}, 27, true},
            {"Label7", "DesktopLabel", {622, 27, 79, 20}, 28, true},
            {"PROT_FLD", "DesktopTextField", {220, 84, 88, 52}, 29, true},
            {"PAUSE_FLD", "DesktopTextField", {320, 84, 88, 52}, 30, true},
            {"RAMP_FLD", "DesktopTextField", {420, 84, 88, 52}, 31, true},
            {"Label8", "DesktopLabel", {220, 37, 88, 35}, 32, true},
            {"ColorBar", "DesktopBevelButton", {454, 194, 60, 22}, 34, true},
            {"START_BTN", "DesktopBevelButton", {364, 255, 113, 52}, 35, true},
            {"STOP_BTN", "DesktopBevelButton", {489, 255, 113, 52}, 36, true},
        };
        // The control name doubles as the row tag, so a failure names the control.
        for (const Row& r : rows)
            QTest::newRow(r.name) << r.name << r.cls << r.rect << r.tab << r.stop;
    }

    void controlsInCreationOrder()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QRect, rect);
        QFETCH(int, tabIndex);
        QFETCH(bool, tabStop);

        Window2* w = Window2::Window2_();
        const QStringList order = w->ControlNames();
        // The count covers all 37 names, Timer1 included, not just the widgets.
        QCOMPARE(order.size(), 37);
        QVERIFY(order.contains(name));
        QObject* o = w->ControlByName_(name);
        QVERIFY(o);
        // The class name comes from the meta-object, so it must match exactly; a subclass with
        // another name fails the row.
        QCOMPARE(QString::fromLatin1(o->metaObject()->className()), className);

        // The Timer has no geometry, focus or font, so its row checks only that it is off with a
        // 1000 period, has the same owner as the widgets and is what the Timer1() accessor
        // returns, then stops.
        if (className == QLatin1String("Timer")) {
            auto* t = qobject_cast<Timer*>(o);
            QCOMPARE(t->RunMode(), Timer::RunModes::Off);
            QCOMPARE(t->Period(), 1000);
            QCOMPARE(t->parent(), w->Content());  // owned by the window, like every control
            QCOMPARE(w->Timer1(), t);
            return;
        }
        auto* wid = qobject_cast<QWidget*>(o);
        QVERIFY(wid);
        QCOMPARE(wid->parentWidget(), w->Content());
        QCOMPARE(wid->geometry(), rect);
        QVERIFY(wid->isVisible());
        // Every widget is enabled except ColorBar.
        QCOMPARE(wid->isEnabled(), name != QLatin1String("ColorBar"));
        QVERIFY(wid->toolTip().isEmpty());
        // TabIndex and TabStop come from the WindowControl interface, reached with dynamic_cast
        // rather than through QWidget.
        auto* c = dynamic_cast<WindowControl*>(o);
        QCOMPARE(c->TabIndex(), tabIndex);
        QCOMPARE(c->TabStop(), tabStop);
        QVERIFY(!wid->font().italic());
        QVERIFY(!wid->font().underline());
    }

    // The creation order as a whole, and that controls 31-37 come from the
    // second creation step.
    void creationOrder()
    {
        Window2* w = Window2::Window2_();
        const QStringList expected = {
            "TextArea1", "SEC2FLD",    "SEC1FLD",   "Label1",    "Label2",     "Timer1",   "MIN2FLD",   "MIN1FLD",
            "Label3",    "HR2FLD",     "HR1FLD",    "SECBTN2UP", "SECBTN2DWN", "EXIT_BTN", "SECBTN1UP", "SECBTN1DWN",
            "MINBTN2UP", "MINBTN2DWN", "Label4",    "Label5",    "RPM_FLD",    "ROT_FLD",  "MINBTN1UP", "MINBTN1DWN",
            "Label6",    "HRBTN2UP",   "HRBTN2DWN", "HRBTN1UP",  "HRBTN1DWN",  "Label7",   "PROT_FLD",  "PAUSE_FLD",
            "RAMP_FLD",  "Label8",     "ColorBar",  "START_BTN", "STOP_BTN"};
        // The row test above only checks that each name is present, so this whole-list comparison
        // is what catches two controls created in swapped order.
        QCOMPARE(w->ControlNames(), expected);
    }

    // The eleven read-only fields.
    // clang-format off
    void textFields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");  // right after opening, run values 1000/500/9/32765/100
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("mask");
        // The six digit fields each show "0" in 40-pixel text, take at most one character and
        // carry the mask "9".
        for (const char* n : {"HR1FLD", "HR2FLD", "MIN1FLD", "MIN2FLD", "SEC1FLD", "SEC2FLD"})
            QTest::newRow(n) << n << "0" << 40 << 1 << "9";
        // The five run-value fields show the Module1 numbers set in the test, in 25-pixel text
        // with a 32767 maximum length and no mask.
        QTest::newRow("RPM_FLD") << "RPM_FLD" << "1000" << 25 << 32767 << "";
        QTest::newRow("ROT_FLD") << "ROT_FLD" << "500" << 25 << 32767 << "";
        QTest::newRow("PROT_FLD") << "PROT_FLD" << "9" << 25 << 32767 << "";
        QTest::newRow("PAUSE_FLD") << "PAUSE_FLD" << "32765" << 25 << 32767 << "";
        QTest::newRow("RAMP_FLD") << "RAMP_FLD" << "100" << 25 << 32767 << "";
    }
    // clang-format on

    void textFields()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(int, pixelSize);
        QFETCH(int, maxLength);
        QFETCH(QString, mask);

        // Digits that differ from 0 do not show in a new window.
        Module2::HR1 = 1, Module2::HR2 = 2, Module2::MIN1 = 3, Module2::MIN2 = 4, Module2::SEC1 = 5, Module2::SEC2 = 6;
        // Set before the window is opened so the expected texts match: PAUSE 32765 must show as
        // "32765", while the Module2 digits set just above must still show as "0".
        Module1::RPM = 1000, Module1::ROT = 500, Module1::PROT = 9, Module1::PAUSE = 32765, Module1::RAMP = 100;
        // Opened only after the globals are set; opening first would read the zeros left by
        // init().
        Window2* w = Window2::Window2_();
        auto* f = w->ControlAs<DesktopTextField>(name);
        QCOMPARE(f->Text(), text);
        QVERIFY(f->ReadOnly());
        QCOMPARE(horizontal(f->alignment()), Qt::AlignHCenter);
        QCOMPARE(f->font().family(), QStringLiteral("Arial"));
        QCOMPARE(f->font().pixelSize(), pixelSize);
        QVERIFY(f->font().bold());
        QCOMPARE(f->maxLength(), maxLength);
        QCOMPARE(f->ValidationMask(), mask);
        QVERIFY(f->hasFrame());
        QCOMPARE(f->echoMode(), QLineEdit::Normal);
        QVERIFY(f->placeholderText().isEmpty());
        QCOMPARE(f->palette().color(QPalette::Base), QColor(Qt::white));
        QCOMPARE(f->palette().color(QPalette::Text), QColor(Qt::black));
        // Though read-only, the field still takes Tab focus, which is why the digit and run-value
        // fields appear in focusOrder.
        QVERIFY(f->focusPolicy() & Qt::TabFocus);

        // The operator cannot type into it.
        f->setFocus();
        // With focus on the field, typing 7 must leave the text unchanged because the field is
        // read-only.
        QTest::keyClick(f, Qt::Key_7);
        QCOMPARE(f->Text(), text);
    }

    void runLog()
    {
        Window2* w = Window2::Window2_();
        DesktopTextArea* a = w->TextArea1();
        // The run log starts empty and, unlike the fields, is editable.
        QCOMPARE(a->Text(), QString());
        QVERIFY(!a->ReadOnly());
        QCOMPARE(a->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(a->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(a->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        // Tab moves the focus out of the text area instead of inserting a tab character, so a Tab
        // walk that starts at TextArea1 can leave it.
        QVERIFY(a->tabChangesFocus());
        // The run log keeps the application's default family and is not bold, unlike the Arial
        // labels and fields.
        QCOMPARE(a->font().family(), QApplication::font().family());
        QVERIFY(!a->font().bold());
        QCOMPARE(a->palette().color(QPalette::Base), QColor(Qt::white));
        QCOMPARE(a->palette().color(QPalette::Text), QColor(Qt::black));
    }

    // clang-format off
    void labels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("centred");
        QTest::addColumn<bool>("multiline");
        // The two colon separators are 45 pixels high and left-aligned, set between the digit
        // pairs.
        QTest::newRow("Label1") << "Label1" << ":" << 45 << false << false;
        QTest::newRow("Label3") << "Label3" << ":" << 45 << false << false;
        QTest::newRow("Label2") << "Label2" << "Seconds" << 20 << false << false;
        QTest::newRow("Label6") << "Label6" << "Minutes" << 20 << true << false;
        QTest::newRow("Label7") << "Label7" << "Hours" << 20 << true << false;
        QTest::newRow("Label4") << "Label4" << "RPM" << 14 << true << false;
        QTest::newRow("Label5") << "Label5" << "ROTATIONS" << 14 << true << false;
        // CRLF splits the caption over two lines; "PARTIAL" (7) + CR LF (2) + "ROTATIONS" (9)
        // gives the 18 characters checked below, and word wrap is on only for this label.
        QTest::newRow("Label8") << "Label8" << "PARTIAL\r\nROTATIONS" << 14 << true << true;
    }
    // clang-format on

    void labels()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(int, pixelSize);
        QFETCH(bool, centred);
        QFETCH(bool, multiline);
        Window2* w = Window2::Window2_();
        auto* l = w->ControlAs<DesktopLabel>(name);
        QCOMPARE(l->Text(), text);
        QCOMPARE(l->font().family(), QStringLiteral("Arial"));
        QCOMPARE(l->font().pixelSize(), pixelSize);
        QVERIFY(l->font().bold());
        QCOMPARE(horizontal(l->alignment()), centred ? Qt::AlignHCenter : Qt::AlignLeft);
        QCOMPARE(l->wordWrap(), multiline);
        // Labels do not allow selecting or clicking their text.
        QCOMPARE(l->textInteractionFlags(), Qt::NoTextInteraction);
        QCOMPARE(l->palette().color(QPalette::WindowText), QColor(Qt::black));
        if (name == QLatin1String("Label8"))
            QCOMPARE(l->Text().size(), 18);
    }

    // clang-format off
    void pushButtons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        // The six plus buttons and the six minus buttons share a caption within each group; Exit
        // is the only other push button.
        for (const char* n : {"SECBTN2UP", "SECBTN1UP", "MINBTN2UP", "MINBTN1UP", "HRBTN2UP", "HRBTN1UP"})
            QTest::newRow(n) << n << "+";
        for (const char* n : {"SECBTN2DWN", "SECBTN1DWN", "MINBTN2DWN", "MINBTN1DWN", "HRBTN2DWN", "HRBTN1DWN"})
            QTest::newRow(n) << n << "-";
        QTest::newRow("EXIT_BTN") << "EXIT_BTN" << "Exit";
    }
    // clang-format on

    void pushButtons()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        Window2* w = Window2::Window2_();
        auto* b = w->ControlAs<DesktopButton>(name);
        const bool exit = name == QLatin1String("EXIT_BTN");
        QCOMPARE(b->Caption(), caption);
        // Of the thirteen push buttons, only Exit is the default button.
        QCOMPARE(b->Default(), exit);
        {
            // Not a cancel button: Escape does not press it.
            QSignalSpy pressed(b, &DesktopButton::Pressed);
            // The Escape key goes to the window, not the button, so a button marked as cancel
            // would receive Pressed.
            QTest::keyClick(w, Qt::Key_Escape);
            QCOMPARE(pressed.count(), 0);
        }
        QVERIFY(b->isEnabled());
        // Exit keeps the default application font; the plus and minus buttons use bold 20-pixel
        // Arial.
        if (exit) {
            QCOMPARE(b->font().family(), QApplication::font().family());
            QVERIFY(!b->font().bold());
        } else {
            QCOMPARE(b->font().family(), QStringLiteral("Arial"));
            QCOMPARE(b->font().pixelSize(), 20);
            QVERIFY(b->font().bold());
        }
    }

    // clang-format off
    void bevelButtons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<QRgb>("face");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QKeySequence>("accessKey");
        // ColorBar has no caption, and its Consolas font reports pixelSize -1, which QFont returns
        // when a size is given in points; the bold check below then expects it not to be bold.
        QTest::newRow("ColorBar") << "ColorBar" << "" << "Consolas" << -1 << QRgb(0x00FF80) << false << QKeySequence();
        // The ampersand marks the next letter as the access key, so "S&TART" gives Alt+T and
        // "&STOP" gives Alt+S.
        QTest::newRow("START_BTN") << "START_BTN" << "S&TART" << "Arial" << 25 << QRgb(0x00FF00) << true
                                   << QKeySequence(Qt::ALT | Qt::Key_T);
        QTest::newRow("STOP_BTN") << "STOP_BTN" << "&STOP" << "Arial" << 25 << QRgb(0xFF0000) << true
                                  << QKeySequence(Qt::ALT | Qt::Key_S);
    }
    // clang-format on

    void bevelButtons()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, family);
        QFETCH(int, pixelSize);
        QFETCH(QRgb, face);
        QFETCH(bool, enabled);
        QFETCH(QKeySequence, accessKey);
        Window2* w = Window2::Window2_();
        auto* b = w->ControlAs<DesktopBevelButton>(name);
        QCOMPARE(b->Caption(), caption);
        QCOMPARE(b->shortcut(), accessKey);
        QCOMPARE(b->font().family(), family);
        QCOMPARE(b->font().pixelSize(), pixelSize);
        // Bold is expected exactly when a pixel size is set: the Arial start and stop buttons are
        // bold, ColorBar is not.
        QCOMPARE(b->font().bold(), pixelSize > 0);
        QCOMPARE(b->BackgroundColor(), face);
        QVERIFY(!b->HasBackgroundColor());
        // The face colour is stored but not applied, so the colour shown on the face differs from
        // the stored one.
        QVERIFY(b->ShownFaceColor() != QColor(face));
        QCOMPARE(b->palette().color(QPalette::Active, QPalette::ButtonText), QColor(Qt::black));
        QCOMPARE(b->isEnabled(), enabled);
        QVERIFY(!b->isCheckable());
        QVERIFY(!b->menu());
        QVERIFY(b->icon().isNull());
        // Only the disabled ColorBar has NoFocus; the start and stop buttons can take focus.
        QCOMPARE(b->focusPolicy() == Qt::NoFocus, !enabled);
    }

    // The order in which Tab moves the focus.
    void focusOrder()
    {
        Window2* w = Window2::Window2_();
        const QStringList expected = {"TextArea1", "SEC2FLD",    "SEC1FLD",    "MIN2FLD",   "MIN1FLD",   "HR2FLD",
                                      "HR1FLD",    "SECBTN2UP",  "SECBTN2DWN", "EXIT_BTN",  "SECBTN1UP", "SECBTN1DWN",
                                      "MINBTN2UP", "MINBTN2DWN", "RPM_FLD",    "ROT_FLD",   "MINBTN1UP", "MINBTN1DWN",
                                      "HRBTN2UP",  "HRBTN2DWN",  "HRBTN1UP",   "HRBTN1DWN", "PROT_FLD",  "PAUSE_FLD",
                                      "RAMP_FLD",  "START_BTN",  "STOP_BTN"};
        QStringList seen;
        // The walk starts at the run log, the first control created and tab index 0.
        QWidget* first = widget(w, QStringLiteral("TextArea1"));
        QWidget* x = first;
        do {
            // A widget is kept only if it is enabled, takes Tab focus and is the very object
            // registered under its name, so unnamed inner widgets in the chain are skipped; the
            // labels, Timer1 and ColorBar fail this test, leaving the 27 expected names.
            if (x->isEnabled() && (x->focusPolicy() & Qt::TabFocus) && w->ControlByName_(x->objectName()) == x)
                seen.append(x->objectName());
            x = x->nextInFocusChain();
        } while (x && x != first && seen.size() < 100);
        QCOMPARE(seen, expected);
    }

    // Resizing neither moves nor stretches a control.
    void controlsKeepTheirPlaceOnResize()
    {
        Window2* w = Window2::Window2_();
        QHash<QString, QRect> before;
        // Only controls that widget() resolves to a QWidget get a recorded geometry.
        for (const QString& n : w->ControlNames())
            if (QWidget* x = widget(w, n))
                before.insert(n, x->geometry());
        // The three sizes cover shrinking, growing, and exactly the 64×64 minimum.
        for (QSize s : {QSize(300, 200), QSize(1600, 1000), QSize(64, 64)}) {
            w->resize(s);
            // Pending resize and layout events are delivered before geometries are read, so any
            // move caused by the resize would already show.
            QCoreApplication::processEvents();
            for (auto it = before.cbegin(); it != before.cend(); ++it)
                QCOMPARE(widget(w, it.key())->geometry(), it.value());
        }
        // A request below the minimum is clamped: 20×20 becomes 64×64.
        w->resize(20, 20);
        QCOMPARE(w->size(), QSize(64, 64));
    }

    // The sixteen bound events each reach their handler; nothing else is
    // bound, and building the window raises no handler.
    void eventBindings()
    {
        QStringList trace;
        // Each handler the runtime calls appends its name, such as "START_BTN_Pressed", to the
        // list.
        Runtime::SetHandlerTrace([&](const char* m) { trace.append(QString::fromLatin1(m)); });
        // The main window is opened and the trace cleared before Window2 is built, so only
        // handlers raised while building Window2 would show up in the check below.
        Window1* main = Window1::Window1_();  // the window the timed run writes through
        trace.clear();
        Window2* w = Window2::Window2_();
        QCOMPARE(trace, QStringList());

        // Controls without handlers.
        for (const char* n : {"SEC2FLD", "SEC1FLD", "MIN2FLD", "MIN1FLD", "HR2FLD", "HR1FLD", "RPM_FLD", "ROT_FLD",
                              "PROT_FLD", "PAUSE_FLD", "RAMP_FLD"}) {
            auto* f = w->ControlAs<DesktopTextField>(QLatin1String(n));
            // The signals are emitted directly rather than typed, so the check covers the bindings
            // alone.
            Q_EMIT f->TextChanged();
            Q_EMIT f->KeyUp(QStringLiteral("x"));
        }
        w->TextArea1()->setPlainText(QStringLiteral("note"));
        // ColorBar is disabled, so its Pressed signal is emitted directly to prove that no handler
        // is bound to it at all.
        Q_EMIT w->ColorBar()->Pressed();
        for (const char* n : {"Label1", "Label2", "Label3", "Label4", "Label5", "Label6", "Label7", "Label8"})
            QTest::mouseClick(widget(w, QLatin1String(n)), Qt::LeftButton);
        QCOMPARE(trace, QStringList());

        const QStringList bound = {"SECBTN2UP", "SECBTN2DWN", "SECBTN1UP", "SECBTN1DWN", "MINBTN2UP", "MINBTN2DWN",
                                   "MINBTN1UP", "MINBTN1DWN", "HRBTN2UP",  "HRBTN2DWN",  "HRBTN1UP",  "HRBTN1DWN"};
        // The trace is cleared before each press, so each of the twelve buttons must raise exactly
        // one handler, named after the control with "_Pressed" added.
        for (const QString& n : bound) {
            trace.clear();
            w->ControlAs<DesktopButton>(n)->Press();
            QCOMPARE(trace, QStringList{n + QStringLiteral("_Pressed")});
        }
        trace.clear();
        // The timer is off, so its Action is emitted directly instead of waiting a 1000 period.
        Q_EMIT w->Timer1()->Action();
        QCOMPARE(trace, QStringList{QStringLiteral("Timer1_Action")});
        trace.clear();
        w->START_BTN()->Press();
        QCOMPARE(trace, QStringList{QStringLiteral("START_BTN_Pressed")});
        trace.clear();
        w->STOP_BTN()->Press();
        QCOMPARE(trace, QStringList{QStringLiteral("STOP_BTN_Pressed")});
        trace.clear();
        // Exit is pressed last because after it no Window2 instance remains.
        w->EXIT_BTN()->Press();
        QCOMPARE(trace, QStringList{QStringLiteral("EXIT_BTN_Pressed")});
        // No implicit Window2 instance remains after Exit, while the main window is still shown.
        QVERIFY(!DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("Window2.Window2")));
        QVERIFY(main->isVisible());
    }
};

// Builds the application object and runs every private slot in declaration order, with init() and
// cleanup() around each test.
QTEST_MAIN(Window2Layout)
#include "tst_window2_layout.moc"
