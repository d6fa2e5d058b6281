// The five run values: each field, its slider and its global agree after
// every edit, and the command preview shows the line START would write.

#include "TestSupport.h"
#include "control/Module1.h"
#include "control/Window1.h"

#include <QtTest>

namespace {
// One row of run-value controls.
struct Row {
    // The field the operator types into; verifyRow checks that its text, the slider and the global
    // agree after each edit.
    DesktopTextField* field;
    DesktopSlider* slider;
    // Points at the Module1 static that expectedLine reads, so a test can reset it and read the
    // value the line is built from.
    qint64* global;
};

// Maps a row name from a data table to its three controls, so one data-driven test body covers all
// five rows.
Row rowOf(Window1* w, const QString& name)
{
    if (name == QLatin1String("RPM"))
        return {w->RPMFLD(), w->RPMSlider(), &Module1::RPM};
    if (name == QLatin1String("ROT"))
        return {w->ROTFLD(), w->ROTSlider(), &Module1::ROT};
    if (name == QLatin1String("PROT"))
        return {w->PROTFLD(), w->PROTSlider(), &Module1::PROT};
    if (name == QLatin1String("PAUSE"))
        return {w->PAUSEFLD(), w->PAUSESlider(), &Module1::PAUSE};
    if (name == QLatin1String("RAMP"))
        return {w->RAMPFLD(), w->RAMPSlider(), &Module1::RAMP};
    // qFatal does not return, so no Row is needed after it; a mistyped name in a data table ends
    // the run instead of checking some other row.
    qFatal("no run-value row %s", qPrintable(name));
}

// The line START would write now.
QString expectedLine()
{
    // Values go in RPM, ROT, PROT, PAUSE, RAMP order and the line ends in a line feed; with every
    // global at 0 this gives "<0,0,0,0,0>\n", the text the preview tests start from.
    return QStringLiteral("<%1,%2,%3,%4,%5>\n")
        .arg(Module1::RPM)
        .arg(Module1::ROT)
        .arg(Module1::PROT)
        .arg(Module1::PAUSE)
        .arg(Module1::RAMP);
}
}  // namespace

// Each test builds its window fresh and cleanup closes every window, while the Module1 globals
// outlive windows and are zeroed in init.
class RunValuesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SeamRecorder> seams;
    // Gathers exceptions that no handler caught: installed once in initTestCase, cleared in init
    // and required empty in cleanup, so a stray exception fails the test that raised it.
    UnhandledExceptions unhandled;

    // The main window with its first preview tick done, so the preview
    // timer runs only when a slider sets it.
    Window1* newWindow()
    {
        Window1* w = Window1::Window1_();
        // Runs the tick directly instead of waiting about a second for it, which keeps the
        // data-driven tests free of real delays.
        w->Timer1_Action(w->Timer1());
        return w;
    }

    // A failed QVERIFY or QCOMPARE here leaves only this helper, which is why each caller checks
    // QTest::currentTestFailed before typing.
    void focus(Window1* w, QWidget* control)
    {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        control->setFocus();
        QCOMPARE(QApplication::focusWidget(), control);
    }

    // The text is passed apart from the value so a test can state clamping: 9999 typed into RPM
    // expects the text "1000" with 1000 in the global and the slider.
    void verifyRow(const Row& r, const QString& text, qint64 value)
    {
        QCOMPARE(r.field->Text(), text);
        QCOMPARE(*r.global, value);
        QCOMPARE(r.slider->Value(), value);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Windows are closed between tests; without this the application would quit when the last
        // one closed.
        QApplication::setQuitOnLastWindowClosed(false);
        unhandled.Install();
    }

    void init()
    {
        seams = std::make_unique<SeamRecorder>();
        FakeSerialDevices::Install();
        unhandled.Clear();
        // Chained assignment zeroes all five globals, so expectedLine and the sum check in
        // typedIntoField start from a known state.
        Module1::RPM = Module1::ROT = Module1::PROT = Module1::PAUSE = Module1::RAMP = 0;
    }

    void cleanup()
    {
        CloseAllWindows();
        seams.reset();
        QVERIFY2(unhandled.IsEmpty(), qPrintable(unhandled.Text()));
    }

    // ------------------------------------------------------ real timers

    void previewAboutOneSecondAfterCreation()
    {
        // The clock starts before the window is made, so the measured delay includes creation; 950
        // to 1500 ms leaves slack around a one-second first tick.
        QElapsedTimer clock;
        clock.start();
        Window1* w = Window1::Window1_();
        for (const char* name : {"RPM", "ROT", "PROT", "PAUSE", "RAMP"}) {
            const Row r = rowOf(w, QLatin1String(name));
            QCOMPARE(r.field->Text(), QString());
            QCOMPARE(r.slider->Value(), 0);
        }
        QCOMPARE(w->TextField2()->Text(), QString());
        QVERIFY(WaitFor([&] { return !w->TextField2()->Text().isEmpty(); }, 3000));
        const qint64 ms = clock.elapsed();
        QVERIFY2(ms >= 950 && ms <= 1500, qPrintable(QString::number(ms)));
        QCOMPARE(w->TextField2()->Text(), QStringLiteral("<0,0,0,0,0>\n"));
        // After its one tick the timer is Off, so the preview does not refresh on its own.
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Off);
    }

    void previewAboutOneSecondAfterSliderMove()
    {
        Window1* w = newWindow();
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Off);
        QElapsedTimer clock;
        clock.start();
        // A slider set by code takes the same path as a drag: the global and field change at once,
        // while the preview keeps the old line until the tick.
        w->RPMSlider()->SetValue(250);
        QCOMPARE(Module1::RPM, 250);
        QCOMPARE(w->RPMFLD()->Text(), QStringLiteral("250"));
        QCOMPARE(w->TextField2()->Text(), QStringLiteral("<0,0,0,0,0>\n"));
        // A second move within the period: the tick shows the latest values.
        QTest::qWait(300);
        // The bound of 1800 ms admits a tick about 1000 ms after the first move or about 1300 ms
        // if the second move restarted the period.
        w->RAMPSlider()->SetValue(7);
        QVERIFY(WaitFor([&] { return w->TextField2()->Text() != QLatin1String("<0,0,0,0,0>\n"); }, 3000));
        const qint64 ms = clock.elapsed();
        QVERIFY2(ms >= 950 && ms <= 1800, qPrintable(QString::number(ms)));
        QCOMPARE(w->TextField2()->Text(), QStringLiteral("<250,0,0,0,7>\n"));
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Off);
    }

    // -------------------------------------------------- field and slider

    // clang-format off
    void typedIntoField_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value");

        // Columns: row name, keys typed, field text afterwards, value expected in both the global
        // and the slider.
        QTest::newRow("RPM within range") << "RPM" << "250" << "250" << qint64(250);
        QTest::newRow("RPM at its maximum") << "RPM" << "1000" << "1000" << qint64(1000);
        // The limits these rows show: RPM up to 1000, ROT up to 500, PAUSE up to 32765, RAMP up to
        // 100, and PROT takes a single digit.
        QTest::newRow("RPM beyond range clamps") << "RPM" << "9999" << "1000" << qint64(1000);
        QTest::newRow("RPM leading zero dropped") << "RPM" << "0250" << "250" << qint64(250);
        // The x is refused and the digits on either side join, giving 12.
        QTest::newRow("RPM letters refused") << "RPM" << "1x2" << "12" << qint64(12);
        // "1234" is clamped to 1000 as it is typed; a fifth digit is refused.
        QTest::newRow("RPM fifth digit refused") << "RPM" << "12345" << "1000" << qint64(1000);
        QTest::newRow("ROT beyond range clamps") << "ROT" << "9999" << "500" << qint64(500);
        QTest::newRow("ROT within range") << "ROT" << "42" << "42" << qint64(42);
        QTest::newRow("PROT single digit") << "PROT" << "7" << "7" << qint64(7);
        QTest::newRow("PROT second digit refused") << "PROT" << "78" << "7" << qint64(7);
        QTest::newRow("PAUSE five digits") << "PAUSE" << "12345" << "12345" << qint64(12345);
        // One over the PAUSE maximum, so the clamp is seen right at its edge.
        QTest::newRow("PAUSE just beyond range") << "PAUSE" << "32766" << "32765" << qint64(32765);
        QTest::newRow("PAUSE beyond range clamps") << "PAUSE" << "99999" << "32765" << qint64(32765);
        QTest::newRow("RAMP beyond range clamps") << "RAMP" << "999" << "100" << qint64(100);
        QTest::newRow("RAMP within range") << "RAMP" << "55" << "55" << qint64(55);
    }
    // clang-format on

    void typedIntoField()
    {
        QFETCH(QString, row);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(qint64, value);

        Window1* w = newWindow();
        const Row r = rowOf(w, row);
        focus(w, r.field);
        // Typing without focus would send keys elsewhere and give misleading failures.
        if (QTest::currentTestFailed())
            return;
        // One press and release per character, so clamping acts as each digit arrives, as in the
        // "12345" row.
        QTest::keyClicks(QApplication::focusWidget(), typed);

        verifyRow(r, text, value);
        // Every key release puts the insertion point at 4 (or the end of a
        // shorter text), whatever the key.
        QCOMPARE(r.field->cursorPosition(), std::min<int>(4, text.size()));
        // Home alone would move to 0; its release puts the insertion point back at min(4, size):
        // "12" gives 2, "1000" gives 4.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QCOMPARE(r.field->cursorPosition(), std::min<int>(4, text.size()));

        // The slider moved, so the preview follows one period later.
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Single);
        // Runs the pending single-shot tick by hand rather than waiting a second.
        w->Timer1_Action(w->Timer1());
        QCOMPARE(w->TextField2()->Text(), expectedLine());
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Off);
        // The other rows stay as they were.
        QCOMPARE(Module1::RPM + Module1::ROT + Module1::PROT + Module1::PAUSE + Module1::RAMP, value);
    }

    void sliderMoved_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<qint64>("value");

        QTest::newRow("RPM") << "RPM" << qint64(0) << qint64(250) << qint64(250);
        QTest::newRow("RPM back to 0 shows 0") << "RPM" << qint64(250) << qint64(0) << qint64(0);
        QTest::newRow("ROT maximum") << "ROT" << qint64(0) << qint64(500) << qint64(500);
        QTest::newRow("PROT") << "PROT" << qint64(2) << qint64(9) << qint64(9);
        // 32767 is past the PAUSE maximum; the value settles at 32765.
        QTest::newRow("PAUSE maximum is 32765") << "PAUSE" << qint64(0) << qint64(32767) << qint64(32765);
        QTest::newRow("RAMP below range clamps to 0") << "RAMP" << qint64(40) << qint64(-5) << qint64(0);
        QTest::newRow("RPM beyond range from the maximum") << "RPM" << qint64(1000) << qint64(5000) << qint64(1000);
    }

    void sliderMoved()
    {
        QFETCH(QString, row);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(qint64, value);
        Window1* w = newWindow();
        const Row r = rowOf(w, row);
        if (from != 0) {
            // Setting the start value and then running the tick leaves the timer Off, so the
            // Single mode checked after the move comes from the move alone.
            r.slider->SetValue(from);
            verifyRow(r, QString::number(from), from);
            w->Timer1_Action(w->Timer1());
        }

        r.slider->SetValue(to);
        verifyRow(r, QString::number(value), value);
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Single);
        w->Timer1_Action(w->Timer1());
        QCOMPARE(w->TextField2()->Text(), expectedLine());
    }

    void sliderMovedByKeyboard()
    {
        Window1* w = newWindow();
        focus(w, w->PAUSESlider());
        if (QTest::currentTestFailed())
            return;
        // Going by the expected values, End moves to the maximum, PageDown steps 20 and Left steps
        // 1.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        verifyRow(rowOf(w, QStringLiteral("PAUSE")), QStringLiteral("32765"), 32765);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
        verifyRow(rowOf(w, QStringLiteral("PAUSE")), QStringLiteral("32745"), 32745);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        verifyRow(rowOf(w, QStringLiteral("PAUSE")), QStringLiteral("32744"), 32744);
    }

    void beyondRangeWhileSliderAtMaximum_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<qint64>("maximum");
        QTest::newRow("RPM") << "RPM" << qint64(1000);
        QTest::newRow("ROT") << "ROT" << qint64(500);
        QTest::newRow("PAUSE") << "PAUSE" << qint64(32765);
        QTest::newRow("RAMP") << "RAMP" << qint64(100);
    }

    void beyondRangeWhileSliderAtMaximum()
    {
        QFETCH(QString, row);
        QFETCH(qint64, maximum);
        Window1* w = newWindow();
        const Row r = rowOf(w, row);
        r.slider->SetValue(maximum);
        verifyRow(r, QString::number(maximum), maximum);
        w->Timer1_Action(w->Timer1());

        // The operator selects the first digit (with the mouse: a key
        // release would move the insertion point) and types a 9 over it: the
        // field holds more than the slider can show, while the slider does
        // not move.
        focus(w, r.field);
        if (QTest::currentTestFailed())
            return;
        // Selecting in code puts the first digit under the typed 9 without a key release moving
        // the insertion point.
        r.field->setSelection(0, 1);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("9"));
        // For RPM the field becomes "9000", over range, and is clamped back, so all three still
        // read the maximum.
        verifyRow(r, QString::number(maximum), maximum);
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Single);
        w->Timer1_Action(w->Timer1());
        QCOMPARE(w->TextField2()->Text(), expectedLine());

        // Text set by the program takes the same road.
        r.field->SetText(QStringLiteral("999"));
        // 999 is within the RPM and PAUSE limits but is clamped to 500 for ROT and to 100 for
        // RAMP.
        verifyRow(r, QString::number(std::min<qint64>(999, maximum)), std::min<qint64>(999, maximum));
        // Nines as many as the maximum has digits, e.g. "9999" for RPM or "99999" for PAUSE,
        // exceed the maximum and come back as it.
        r.field->SetText(QString(QString::number(maximum).size(), QLatin1Char('9')));
        verifyRow(r, QString::number(maximum), maximum);
    }

    // clang-format off
    void emptiedFieldIsZero_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("textAfter");
        // The slider goes back to 0 and writes "0" into the field.
        QTest::newRow("PROT 7 deleted") << "PROT" << "7" << "0";
        QTest::newRow("RPM 250 deleted") << "RPM" << "250" << "0";
        QTest::newRow("PAUSE 32765 deleted") << "PAUSE" << "32765" << "0";
        // The slider already stood at 0: nothing writes the field back.
        QTest::newRow("RPM 0 deleted") << "RPM" << "0" << "";
    }
    // clang-format on

    void emptiedFieldIsZero()
    {
        QFETCH(QString, row);
        QFETCH(QString, typed);
        QFETCH(QString, textAfter);
        Window1* w = newWindow();
        const Row r = rowOf(w, row);
        focus(w, r.field);
        if (QTest::currentTestFailed())
            return;
        QTest::keyClicks(QApplication::focusWidget(), typed);
        QCOMPARE(r.field->Text(), typed);
        // End and then one Backspace per typed character empties the field whatever its length.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        for (qsizetype i = 0; i < typed.size(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        verifyRow(r, textAfter, 0);
        // Emptying a field raises no beep or message.
        QVERIFY(seams->events.isEmpty());
        w->Timer1_Action(w->Timer1());
        // An empty field counts as 0 in the line.
        QCOMPARE(w->TextField2()->Text(), QStringLiteral("<0,0,0,0,0>\n"));
    }

    void previewHoldsTheLineWithItsLineFeed()
    {
        Window1* w = newWindow();
        // Every slider at its top value, so each field of the line is at its widest.
        w->RPMSlider()->SetValue(1000);
        w->ROTSlider()->SetValue(500);
        w->PROTSlider()->SetValue(9);
        w->PAUSESlider()->SetValue(32765);
        w->RAMPSlider()->SetValue(100);
        w->Timer1_Action(w->Timer1());
        // Compared as Latin-1 bytes against a hex literal, so every separator and the trailing
        // line feed are checked exactly.
        QCOMPARE(w->TextField2()->Text().toLatin1(),
                 QByteArray::fromHex("3C313030302C3530302C392C33323736352C3130303E0A"));
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Off);
        // START and STOP leave the preview alone.
        w->START();
        w->STOP();
        QCOMPARE(w->TextField2()->Text(), QStringLiteral("<1000,500,9,32765,100>\n"));
    }
};

// QTEST_MAIN creates the application object the widgets need and runs each private slot as a test,
// with init and cleanup around each.
QTEST_MAIN(RunValuesTest)
#include "tst_run_values.moc"
