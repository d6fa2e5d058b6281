// A timed run as the operator drives it: START and STOP with their command
// lines (sent bare, without a line feed, through the main window's
// connection) and their time-stamped log lines, the stop keys and the one
// extra tick they leave, leaving the window by Exit or by its close box, and
// one run on the real timer.

#include "TestSupport.h"
#include "control/Module1.h"
#include "control/Window1.h"
#include "timed/Module2.h"
#include "timed/Window2.h"

#include <QElapsedTimer>
#include <QtTest>

#include <poll.h>

namespace {

const QByteArray kStop("<0,0,0,0,0>");

void setTime(qint64 h1, qint64 h2, qint64 m1, qint64 m2, qint64 s1, qint64 s2)
{
    Module2::HR1 = h1;
    Module2::HR2 = h2;
    Module2::MIN1 = m1;
    Module2::MIN2 = m2;
    Module2::SEC1 = s1;
    Module2::SEC2 = s2;
}

QString heldTime()
{
    using namespace Module2;
    return QStringLiteral("%1%2:%3%4:%5%6").arg(HR1).arg(HR2).arg(MIN1).arg(MIN2).arg(SEC1).arg(SEC2);
}

QString shownTime(Window2* w)
{
    return w->HR1FLD()->Text() + w->HR2FLD()->Text() + QLatin1Char(':') + w->MIN1FLD()->Text() + w->MIN2FLD()->Text() +
           QLatin1Char(':') + w->SEC1FLD()->Text() + w->SEC2FLD()->Text();
}

Window2* liveTimedRun()
{
    return qobject_cast<Window2*>(DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("Window2.Window2")));
}

// The timed-run window reached through the connected main window.
struct Run : TimedRun {
    // What arrives within the time (bare commands: no line feed follows).
    QByteArray line(qsizetype size) { return device.ReadNow(size + 1, 300); }
    QByteArray quiet(int ms = 100) { return device.ReadNow(1, ms); }
};

}  // namespace

class TimedRunTest : public QObject {
    Q_OBJECT

    UnhandledExceptions unhandled_;

private Q_SLOTS:
    void initTestCase() { unhandled_.Install(); }

    void init()
    {
        Module1::RPM = 100;
        Module1::ROT = 5;
        Module1::PROT = Module1::PAUSE = Module1::RAMP = 0;
        setTime(0, 0, 0, 0, 0, 0);
        unhandled_.Clear();
    }

    void cleanup()
    {
        CloseAllWindows();
        SerialDevices::SetSource(nullptr);
        QVERIFY2(unhandled_.IsEmpty(), qPrintable(unhandled_.Text()));
    }

    // START sends the bare command through the main window's connection and
    // appends its log line after whatever the log already holds.
    void startSendsAndLogs()
    {
        Run run;
        QVERIFY(run.open());
        Window2* w = run.w;
        for (const QString& n : w->ControlNames())
            QVERIFY2(!qobject_cast<SerialConnection*>(w->ControlByName_(n)), qPrintable(n));
        setTime(0, 0, 0, 0, 0, 5);
        run.seams.now = QDateTime(QDate(2024, 3, 9), QTime(14, 3, 7));
        w->TextArea1()->SetText(QStringLiteral("operator note\n"));

        w->START_BTN()->Press();

        QCOMPARE(run.line(13), QByteArray("<100,5,0,0,0>"));
        QCOMPARE(w->TextArea1()->Text(), QStringLiteral("operator note\nStart: <100,5,0,0,0> [14:3:7] 9\n"));
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Multiple);
        QCOMPARE(w->ColorBar()->BackgroundColor(), QRgb(0x00FF00));
        QVERIFY(w->ColorBar()->HasBackgroundColor());
        QCOMPARE(w->ColorBar()->ShownFaceColor(), QColor(0x00FF00));
        QVERIFY(w->START_BTN()->HasBackgroundColor());
        QVERIFY(w->STOP_BTN()->isEnabled());
        QVERIFY(w->STOP_BTN()->HasBackgroundColor());
        QCOMPARE(w->STOP_BTN()->ShownFaceColor(), QColor(0xFF0000));
        QCOMPARE(heldTime(), QStringLiteral("00:00:05"));
    }

    // The time stamp: hour, minute and second without leading zeros, then
    // the day of the month.
    void logTimeStamps_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("14:03:07 on the 9th") << QDateTime(QDate(2024, 3, 9), QTime(14, 3, 7)) << "[14:3:7] 9";
        QTest::newRow("09:05:03 on the 1st") << QDateTime(QDate(2024, 2, 1), QTime(9, 5, 3)) << "[9:5:3] 1";
        QTest::newRow("midnight on the 31st") << QDateTime(QDate(2024, 12, 31), QTime(0, 0, 0)) << "[0:0:0] 31";
        QTest::newRow("23:59:59 on the 30th") << QDateTime(QDate(2024, 6, 30), QTime(23, 59, 59)) << "[23:59:59] 30";
        QTest::newRow("10:20:30 on the 10th") << QDateTime(QDate(2024, 1, 10), QTime(10, 20, 30)) << "[10:20:30] 10";
    }

    void logTimeStamps()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, stamp);
        Run run;
        QVERIFY(run.open());
        run.seams.now = now;
        run.w->START_BTN()->Press();
        run.w->STOP_BTN()->Press();
        QCOMPARE(run.w->TextArea1()->Text(),
                 QStringLiteral("Start: <100,5,0,0,0> %1\nManual Stop: <0,0,0,0,0> %1\n").arg(stamp));
        QCOMPARE(run.line(13 + 11), QByteArray("<100,5,0,0,0><0,0,0,0,0>"));
    }

    // STOP during a run: the bare stop command, "Manual Stop:" on one line,
    // lamp red, STOP disabled, time left kept; START goes on from there.
    void stopButtonDuringARun()
    {
        Run run;
        QVERIFY(run.open());
        Window2* w = run.w;
        setTime(0, 0, 0, 0, 0, 5);
        run.seams.now = QDateTime(QDate(2024, 3, 9), QTime(14, 3, 7));
        w->START_BTN()->Press();
        QCOMPARE(run.line(13), QByteArray("<100,5,0,0,0>"));
        run.tick();
        run.seams.now = QDateTime(QDate(2024, 3, 9), QTime(14, 3, 9));

        w->STOP_BTN()->Press();
        QCOMPARE(run.line(11), kStop);
        QCOMPARE(w->TextArea1()->Text(), QStringLiteral("Start: <100,5,0,0,0> [14:3:7] 9\n"
                                                        "Manual Stop: <0,0,0,0,0> [14:3:9] 9\n"));
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Off);
        QCOMPARE(w->ColorBar()->BackgroundColor(), QRgb(0xFF0000));
        QVERIFY(w->ColorBar()->HasBackgroundColor());
        QVERIFY(!w->STOP_BTN()->isEnabled());
        QVERIFY(!w->STOP_BTN()->HasBackgroundColor());
        QVERIFY(!w->START_BTN()->HasBackgroundColor());
        QCOMPARE(heldTime(), QStringLiteral("00:00:04"));

        w->START_BTN()->Press();
        QCOMPARE(run.line(13), QByteArray("<100,5,0,0,0>"));
        QCOMPARE(w->ColorBar()->BackgroundColor(), QRgb(0x00FF00));
        run.tick();
        QCOMPARE(shownTime(w), QStringLiteral("00:00:03"));
    }

    // STOP is enabled in a new window: it stops, logs and disables itself.
    void stopButtonBeforeAnyStart()
    {
        Run run;
        QVERIFY(run.open());
        Window2* w = run.w;
        QVERIFY(w->STOP_BTN()->isEnabled());
        run.seams.now = QDateTime(QDate(2024, 3, 1), QTime(9, 5, 3));
        w->STOP_BTN()->Press();
        QCOMPARE(run.line(11), kStop);
        QCOMPARE(w->TextArea1()->Text(), QStringLiteral("Manual Stop: <0,0,0,0,0> [9:5:3] 1\n"));
        QVERIFY(!w->STOP_BTN()->isEnabled());
        QCOMPARE(w->ColorBar()->BackgroundColor(), QRgb(0xFF0000));
        QVERIFY(w->ColorBar()->HasBackgroundColor());
    }

    // START during a run sends the command again, built from the run values
    // as they are now, logs again, and the countdown goes on.
    void startWhileRunning()
    {
        Run run;
        QVERIFY(run.open());
        Window2* w = run.w;
        setTime(0, 0, 0, 0, 1, 0);
        w->START_BTN()->Press();
        QCOMPARE(run.line(13), QByteArray("<100,5,0,0,0>"));
        run.tick();
        Module1::RPM = 250;
        w->START_BTN()->Press();
        QCOMPARE(run.line(13), QByteArray("<250,5,0,0,0>"));
        QCOMPARE(w->RPM_FLD()->Text(), QStringLiteral("100"));
        QCOMPARE(w->TextArea1()->Text().count(QStringLiteral("Start: ")), 2);
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Multiple);
        QCOMPARE(heldTime(), QStringLiteral("00:00:09"));
        run.tick();
        QCOMPARE(shownTime(w), QStringLiteral("00:00:08"));
    }

    // The run-value fields show the same text that START sends.
    void runValuesShownAsSent()
    {
        Module1::RPM = 1000;
        Module1::ROT = 500;
        Module1::PROT = 9;
        Module1::PAUSE = 32765;
        Module1::RAMP = 100;
        Run run;
        QVERIFY(run.open());
        Window2* w = run.w;
        const QString shown = QStringLiteral("<%1,%2,%3,%4,%5>")
                                  .arg(w->RPM_FLD()->Text(), w->ROT_FLD()->Text(), w->PROT_FLD()->Text(),
                                       w->PAUSE_FLD()->Text(), w->RAMP_FLD()->Text());
        QCOMPARE(shown, QStringLiteral("<1000,500,9,32765,100>"));
        w->START_BTN()->Press();
        QCOMPARE(run.line(shown.size()), shown.toLatin1());
    }

    // d, D and space with time left: one stop and one "Stop:" line, the lamp
    // keeps its green, and exactly one more tick follows a second later.
    void stopKeyWithTimeLeft_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("d") << "d";
        QTest::newRow("D") << "D";
        QTest::newRow("space") << " ";
    }

    void stopKeyWithTimeLeft()
    {
        QFETCH(QString, key);
        Run run;
        QVERIFY(run.open());
        Window2* w = run.w;
        setTime(0, 0, 0, 0, 0, 5);
        w->START_BTN()->Press();
        QCOMPARE(run.line(13), QByteArray("<100,5,0,0,0>"));

        QElapsedTimer clock;
        clock.start();
        QVERIFY(w->Event_KeyDown(key));
        QCOMPARE(run.line(11), kStop);
        QCOMPARE(w->TextArea1()->Text().count(QStringLiteral("Stop: <0,0,0,0,0>")), 1);
        QVERIFY(!w->TextArea1()->Text().contains(QStringLiteral("Manual")));
        QVERIFY(!w->STOP_BTN()->isEnabled());
        QCOMPARE(w->ColorBar()->BackgroundColor(), QRgb(0x00FF00));
        QVERIFY(w->ColorBar()->HasBackgroundColor());
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Single);

        QVERIFY(WaitFor([&] { return shownTime(w) == QLatin1String("00:00:04"); }, 5000));
        QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Off);
        // Nothing further: no tick, nothing sent.
        QCOMPARE(run.device.ReadFor(1300), QByteArray());
        QCOMPARE(shownTime(w), QStringLiteral("00:00:04"));
        QCOMPARE(w->ColorBar()->BackgroundColor(), QRgb(0x00FF00));
    }

    // Every other key is left alone: nothing sent, nothing changed.
    void otherKeysDoNothing_data()
    {
        QTest::addColumn<QString>("key");
        for (const char* k : {"s", "S", "a", "A", "x", "0", "\r", "\x04"})
            QTest::newRow(QByteArray(k).toPercentEncoding().constData()) << QString::fromLatin1(k);
        QTest::newRow("empty") << QString();
    }

    void otherKeysDoNothing()
    {
        QFETCH(QString, key);
        Run run;
        QVERIFY(run.open());
        Window2* w = run.w;
        setTime(0, 0, 0, 0, 0, 5);
        w->START_BTN()->Press();
        QCOMPARE(run.line(13), QByteArray("<100,5,0,0,0>"));
        const QString log = w->TextArea1()->Text();

        QVERIFY(!w->Event_KeyDown(key));
        QCOMPARE(run.quiet(), QByteArray());
        QCOMPARE(w->TextArea1()->Text(), log);
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Multiple);
        QVERIFY(w->STOP_BTN()->isEnabled());
    }

    // A stop key after a run has ended at 00:00:00: the key stops, and the
    // tick it leaves ends the run a second time one second later.
    void stopKeyAfterTheEnd()
    {
        Run run;
        QVERIFY(run.open());
        Window2* w = run.w;
        w->START_BTN()->Press();
        QCOMPARE(run.line(13), QByteArray("<100,5,0,0,0>"));
        run.tick();
        QCOMPARE(run.line(11), kStop);
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Off);

        QElapsedTimer clock;
        clock.start();
        QVERIFY(w->Event_KeyDown(QStringLiteral("d")));
        QCOMPARE(run.line(11), kStop);
        QCOMPARE(run.device.Read(11, 5000), kStop);
        const qint64 gap = clock.elapsed();
        QVERIFY2(gap >= 900 && gap < 2500, qPrintable(QString::number(gap)));
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Off);
        QCOMPARE(w->TextArea1()->Text().count(QStringLiteral("Stop: <0,0,0,0,0>")), 3);
        QCOMPARE(w->ColorBar()->BackgroundColor(), QRgb(0xFF0000));
        QVERIFY(w->ColorBar()->HasBackgroundColor());
        QCOMPARE(run.device.ReadFor(1300), QByteArray());
    }

    // The tick a stop key leaves comes exactly one period after the key, on
    // the manual clock: with time left it only counts down; at 00:00:00 it
    // ends the run once more. A second key re-arms it from that key.
    void stopKeyTickOnTheClock_data()
    {
        QTest::addColumn<int>("seconds");  // the time set, 00:00:ss
        QTest::addColumn<QString>("shownAfter");
        QTest::addColumn<QByteArray>("sentByTheTick");
        QTest::newRow("time left") << 5 << "00:00:04" << QByteArray();
        QTest::newRow("at zero") << 0 << "00:00:00" << kStop;
    }

    void stopKeyTickOnTheClock()
    {
        QFETCH(int, seconds);
        QFETCH(QString, shownAfter);
        QFETCH(QByteArray, sentByTheTick);

        ManualTimerClock clock;  // before the windows: all their timers run on it
        Run run;
        QVERIFY(run.open());
        Window2* w = run.w;
        setTime(0, 0, 0, 0, 0, seconds);
        QVERIFY(w->Event_KeyDown(QStringLiteral("d")));
        QCOMPARE(run.line(11), kStop);
        clock.Advance(600);
        QVERIFY(w->Event_KeyDown(QStringLiteral(" ")));  // the tick now waits for a period after this key
        QCOMPARE(run.line(11), kStop);
        const qint64 pressed = clock.Now();

        clock.AdvanceTo(pressed + 999);
        QCOMPARE(run.quiet(), QByteArray());
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Single);
        QCOMPARE(heldTime(), QStringLiteral("00:00:0%1").arg(seconds));

        clock.Advance(1);
        QCOMPARE(run.device.ReadNow(sentByTheTick.size() + 1, 300), sentByTheTick);
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Off);
        QCOMPARE(shownTime(w), shownAfter);
        clock.Advance(10000);
        QCOMPARE(run.quiet(), QByteArray());
        QCOMPARE(shownTime(w), shownAfter);
    }

    // In a window that never ran, with all digits 0, a stop key gives the
    // same two stops; the lamp takes red without showing it.
    void stopKeyInAFreshWindow()
    {
        Run run;
        QVERIFY(run.open());
        Window2* w = run.w;
        QVERIFY(w->Event_KeyDown(QStringLiteral(" ")));
        QCOMPARE(run.line(11), kStop);
        QCOMPARE(run.device.Read(11, 5000), kStop);
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Off);
        QCOMPARE(w->ColorBar()->BackgroundColor(), QRgb(0xFF0000));
        QVERIFY(!w->ColorBar()->HasBackgroundColor());
        QCOMPARE(w->TextArea1()->Text().count(QStringLiteral("Stop: <0,0,0,0,0>")), 2);
        QVERIFY(!w->STOP_BTN()->isEnabled());
    }

    // Exit during a run sends nothing, clears the digits, and ends the
    // window's timer with it; the next window starts afresh.
    void exitDuringARun()
    {
        Module1::PAUSE = 750;
        Run run;
        QVERIFY(run.open());
        Window2* w = run.w;
        setTime(0, 0, 0, 0, 0, 5);
        w->START_BTN()->Press();
        QCOMPARE(run.line(15), QByteArray("<100,5,0,750,0>"));
        run.tick();
        QCOMPARE(heldTime(), QStringLiteral("00:00:04"));

        w->EXIT_BTN()->Press();
        QCOMPARE(heldTime(), QStringLiteral("00:00:00"));
        QVERIFY(!liveTimedRun());
        QVERIFY(run.main->isVisible());
        // With the digits at 0 a tick that outlived the window would send a
        // stop; none comes.
        QCOMPARE(run.device.ReadFor(1500), QByteArray());
        QVERIFY(run.main->SerialConnection1()->IsConnected());

        QVERIFY(run.switchToTimedRun());
        Window2* again = run.w;
        QCOMPARE(again->RPM_FLD()->Text(), QStringLiteral("100"));
        QCOMPARE(again->PAUSE_FLD()->Text(), QStringLiteral("750"));
        QCOMPARE(again->TextArea1()->Text(), QString());
        QCOMPARE(shownTime(again), QStringLiteral("00:00:00"));
        QCOMPARE(again->Timer1()->RunMode(), Timer::RunModes::Off);
        QVERIFY(!again->ColorBar()->HasBackgroundColor());
        QVERIFY(!again->START_BTN()->HasBackgroundColor());
        QVERIFY(again->STOP_BTN()->isEnabled());
        QVERIFY(!again->STOP_BTN()->HasBackgroundColor());
    }

    // The close box at 00:10:00 during a run: nothing sent, the main window
    // back in the look its Timer button left, the digits kept. The next
    // window shows "0" everywhere yet counts down from 00:10:00.
    void closeBoxDuringARun()
    {
        Run run;
        QVERIFY(run.open());
        Window2* w = run.w;
        w->MINBTN1UP()->Press();
        QCOMPARE(heldTime(), QStringLiteral("00:10:00"));
        w->START_BTN()->Press();
        QCOMPARE(run.line(13), QByteArray("<100,5,0,0,0>"));

        const QPointer<Window2> closedWindow(w);
        w->close();  // as the close box does
        QVERIFY(!liveTimedRun());
        QCOMPARE(run.device.ReadFor(1500), QByteArray());
        QCOMPARE(heldTime(), QStringLiteral("00:10:00"));
        Window1* main = run.main;
        QVERIFY(main->isVisible());
        QCOMPARE(main->ConnectButton()->Caption(), QStringLiteral("Disconnect"));
        QCOMPARE(main->STARTButton()->Caption(), QStringLiteral("START"));
        QVERIFY(main->STARTButton()->isEnabled());
        QVERIFY(!main->STOPButton()->isEnabled());
        QVERIFY(main->Button2()->isEnabled());

        QVERIFY(run.switchToTimedRun());
        Window2* again = run.w;
        // A new window, not the closed one (which may be gone by now, and
        // its address taken by the new one).
        QVERIFY(again);
        QVERIFY(closedWindow.isNull() || closedWindow.data() != again);
        QVERIFY(!again->IsClosed());
        QCOMPARE(shownTime(again), QStringLiteral("00:00:00"));
        QCOMPARE(again->TextArea1()->Text(), QString());
        again->START_BTN()->Press();
        QCOMPARE(run.line(13), QByteArray("<100,5,0,0,0>"));
        run.tick();
        QCOMPARE(shownTime(again), QStringLiteral("00:09:59"));
    }

    // The adapter is lost during a run: whatever the window then writes is
    // logged as not sent, and the adapter plugged in again (a new line under
    // the same name) gets nothing, as the main window, now disconnected, has
    // not opened it.
    void lostAdapterLogsNotSent_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("logged");  // appended after the unplug
        const QString stop = QStringLiteral("Stop: <0,0,0,0,0> [14:3:7] 9 (not sent: no connection)\n");
        QTest::newRow("end of the countdown") << "tick" << stop;
        QTest::newRow("STOP button") << "stop button" << QStringLiteral("Manual ") + stop;
        QTest::newRow("stop key") << "space" << stop;
        QTest::newRow("START button") << "start button"
                                      << QStringLiteral("Start: <100,5,0,0,0> [14:3:7] 9 (not sent: no connection)\n");
    }

    void lostAdapterLogsNotSent()
    {
        QFETCH(QString, action);
        QFETCH(QString, logged);
        Run run;
        QVERIFY(run.open());
        Window2* w = run.w;
        run.seams.now = QDateTime(QDate(2024, 3, 9), QTime(14, 3, 7));
        w->START_BTN()->Press();  // from 00:00:00: the next tick ends the run
        QCOMPARE(run.line(13), QByteArray("<100,5,0,0,0>"));
        const QString started = QStringLiteral("Start: <100,5,0,0,0> [14:3:7] 9\n");
        QCOMPARE(w->TextArea1()->Text(), started);

        run.device.Vanish();
        QVERIFY(WaitFor([&] { return !run.seams.Messages().isEmpty(); }));
        QCOMPARE(run.main->ConnectButton()->Caption(), QStringLiteral("Connect"));
        QVERIFY(!run.main->isVisible());
        PtyDevice replugged;
        run.link.devices->devices = {SerialDevice(QStringLiteral("ttyTEST0"), replugged.SlavePath())};

        if (action == QLatin1String("tick"))
            run.tick();
        else if (action == QLatin1String("stop button"))
            w->STOP_BTN()->Press();
        else if (action == QLatin1String("space"))
            QVERIFY(w->Event_KeyDown(QStringLiteral(" ")));
        else
            w->START_BTN()->Press();

        QCOMPARE(w->TextArea1()->Text(), started + logged);
        QCOMPARE(replugged.ReadFor(300), QByteArray());
        QCOMPARE(run.seams.Messages().size(), 1);
    }

    // On the real timer: a run of 00:00:10 sends its stop 11 s after START
    // (ticks at 1 … 11 s; the eleventh finds 00:00:00). The schedule to the
    // millisecond is checked on the manual clock (here for the stop keys'
    // tick, and in the countdown's tests for whole runs); this run checks
    // that the window's timer runs on real time at all. The tick is never
    // early, but the event loop may hand it over late (this machine stalls
    // now and then for more than 100 ms, sanitizer builds run slower): a
    // bound of 900 ms late lets any stall pass and still catches a countdown
    // a second off, or one that does not stop.
    void realTimerRun()
    {
        Run run;
        QVERIFY(run.open());
        Window2* w = run.w;
        setTime(0, 0, 0, 0, 1, 0);
        QElapsedTimer clock;
        clock.start();
        w->START_BTN()->Press();
        QCOMPARE(run.line(13), QByteArray("<100,5,0,0,0>"));
        QCOMPARE(run.device.Read(11, 15000), kStop);
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(elapsed >= 11000 - 20 && elapsed <= 11000 + 900, qPrintable(QString::number(elapsed)));
        QCOMPARE(shownTime(w), QStringLiteral("00:00:00"));
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Off);
        QCOMPARE(w->ColorBar()->BackgroundColor(), QRgb(0xFF0000));
        QCOMPARE(run.device.ReadFor(1300), QByteArray());
    }
};

QTEST_MAIN(TimedRunTest)
#include "tst_timed_run.moc"
