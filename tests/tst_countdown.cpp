// The countdown of the timed-run window: the twelve + and - buttons that set
// hh:mm:ss one digit at a time, and the tick that counts the digits down with
// a borrow and ends the run on the tick after 00:00:00. Ticks are driven by
// calling the tick handler directly, without running the event loop, so the
// window's own timer never adds a tick of its own.

#include "TestSupport.h"
#include "control/Module1.h"
#include "control/Window1.h"
#include "timed/Module2.h"
#include "timed/Window2.h"
#include "toolkit/Timer.h"

#include <QtTest>

#include <poll.h>

namespace {

const QByteArray kStop("<0,0,0,0,0>");

qint64* digit(const QString& name)
{
    if (name == QLatin1String("HR1"))
        return &Module2::HR1;
    if (name == QLatin1String("HR2"))
        return &Module2::HR2;
    if (name == QLatin1String("MIN1"))
        return &Module2::MIN1;
    if (name == QLatin1String("MIN2"))
        return &Module2::MIN2;
    if (name == QLatin1String("SEC1"))
        return &Module2::SEC1;
    return &Module2::SEC2;
}

const QStringList kDigits = {"HR1", "HR2", "MIN1", "MIN2", "SEC1", "SEC2"};

// "hh:mm:ss" into the six digits; a digit may be written below 0 ("00:0-1:00").
void setTime(const QString& hhmmss)
{
    static const QRegularExpression digitPattern(QStringLiteral("-?\\d"));
    QRegularExpressionMatchIterator it = digitPattern.globalMatch(hhmmss);
    for (int i = 0; i < 6; ++i)
        *digit(kDigits[i]) = it.next().captured().toLongLong();
}

QString heldTime()
{
    QString s;
    for (int i = 0; i < 6; ++i) {
        if (i == 2 || i == 4)
            s += QLatin1Char(':');
        s += QString::number(*digit(kDigits[i]));
    }
    return s;
}

// What the six digit fields show, as "hh:mm:ss".
QString shownTime(Window2* w)
{
    QString s;
    for (int i = 0; i < 6; ++i) {
        if (i == 2 || i == 4)
            s += QLatin1Char(':');
        s += w->ControlAs<DesktopTextField>(kDigits[i] + QStringLiteral("FLD"))->Text();
    }
    return s;
}

// The timed-run window reached through the connected main window.
struct CountdownRun : TimedRun {
    // START pressed; the start command read off the line, with nothing
    // after it.
    bool start()
    {
        w->START_BTN()->Press();
        return device.ReadNow(13, 200) == QByteArray("<60,2,0,0,0>");
    }

    QByteArray quietLine() { return device.ReadNow(1, 100); }
};

}  // namespace

class Countdown : public QObject {
    Q_OBJECT

    UnhandledExceptions unhandled_;

private Q_SLOTS:
    void initTestCase() { unhandled_.Install(); }

    void init()
    {
        Module1::RPM = 60;
        Module1::ROT = 2;
        Module1::PROT = Module1::PAUSE = Module1::RAMP = 0;
        Module2::HR1 = Module2::HR2 = Module2::MIN1 = Module2::MIN2 = Module2::SEC1 = Module2::SEC2 = 0;
        unhandled_.Clear();
    }

    void cleanup()
    {
        CloseAllWindows();
        SerialDevices::SetSource(nullptr);
        QVERIFY2(unhandled_.IsEmpty(), qPrintable(unhandled_.Text()));
    }

    // One press of a + or - button changes its own digit and field only:
    // + wraps to 0 above its limit (9, or 5 for the tens of minutes and
    // seconds), - stops at 0, and neither carries into a neighbour.
    // clang-format off
    void digitButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("digitName");
        QTest::addColumn<qint64>("before");
        QTest::addColumn<qint64>("after");

        struct Col {
            const char* up;
            const char* down;
            const char* digit;
            qint64 limit;
        };
        const Col cols[] = {{"SECBTN2UP", "SECBTN2DWN", "SEC2", 9}, {"SECBTN1UP", "SECBTN1DWN", "SEC1", 5},
                            {"MINBTN2UP", "MINBTN2DWN", "MIN2", 9}, {"MINBTN1UP", "MINBTN1DWN", "MIN1", 5},
                            {"HRBTN2UP", "HRBTN2DWN", "HR2", 9},    {"HRBTN1UP", "HRBTN1DWN", "HR1", 9}};
        for (const Col& c : cols) {
            const QByteArray d(c.digit);
            QTest::newRow(d + " + from 0") << c.up << c.digit << qint64(0) << qint64(1);
            QTest::newRow(d + " + to the limit") << c.up << c.digit << c.limit - 1 << c.limit;
            QTest::newRow(d + " + at the limit wraps") << c.up << c.digit << c.limit << qint64(0);
            QTest::newRow(d + " - at 0 stays") << c.down << c.digit << qint64(0) << qint64(0);
            QTest::newRow(d + " - at the limit") << c.down << c.digit << c.limit << c.limit - 1;
            QTest::newRow(d + " - at 1") << c.down << c.digit << qint64(1) << qint64(0);
        }
        QTest::newRow("SEC2 - at 9") << "SECBTN2DWN" << "SEC2" << qint64(9) << qint64(8);
        QTest::newRow("HR1 + at 5 goes on") << "HRBTN1UP" << "HR1" << qint64(5) << qint64(6);
    }
    // clang-format on

    void digitButtons()
    {
        QFETCH(QString, button);
        QFETCH(QString, digitName);
        QFETCH(qint64, before);
        QFETCH(qint64, after);

        // 12:34:56 held; a new window shows "0" in every field.
        setTime(QStringLiteral("12:34:56"));
        *digit(digitName) = before;
        const QString heldBefore = heldTime().remove(QLatin1Char(':'));
        Window2* w = Window2::Window2_();
        QCOMPARE(shownTime(w), QStringLiteral("00:00:00"));

        w->ControlAs<DesktopButton>(button)->Press();

        QCOMPARE(*digit(digitName), after);
        QString expectedHeld;
        QString expectedShown;
        for (int i = 0; i < 6; ++i) {
            if (i == 2 || i == 4) {
                expectedHeld += QLatin1Char(':');
                expectedShown += QLatin1Char(':');
            }
            const bool mine = kDigits[i] == digitName;
            expectedHeld += mine ? QString::number(after) : heldBefore.mid(i, 1);
            expectedShown += mine ? QString::number(after) : QStringLiteral("0");
        }
        QCOMPARE(heldTime(), expectedHeld);
        QCOMPARE(shownTime(w), expectedShown);
        // Nothing else moves.
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Off);
        QVERIFY(!w->ColorBar()->HasBackgroundColor());
        QCOMPARE(w->TextArea1()->Text(), QString());
    }

    // From 00:00:03: three ticks count down while the timer keeps repeating
    // and nothing is sent; the fourth sets the timer off, turns the lamp red
    // and sends one stop command.
    void runEndsOnTheTickAfterZero()
    {
        CountdownRun run;
        QVERIFY(run.open());
        setTime(QStringLiteral("00:00:03"));
        run.seams.now = QDateTime(QDate(2024, 5, 9), QTime(14, 3, 7));
        QVERIFY(run.start());
        Window2* w = run.w;
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Multiple);

        for (const char* expected : {"00:00:02", "00:00:01", "00:00:00"}) {
            run.seams.now = run.seams.now.addSecs(1);
            run.tick();
            QCOMPARE(shownTime(w), QString::fromLatin1(expected));
            QCOMPARE(heldTime(), QString::fromLatin1(expected));
            QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Multiple);
            QCOMPARE(w->ColorBar()->BackgroundColor(), QRgb(0x00FF00));
            QVERIFY(w->STOP_BTN()->isEnabled());
            QCOMPARE(run.quietLine(), QByteArray());
        }

        run.seams.now = run.seams.now.addSecs(1);
        run.tick();
        QCOMPARE(run.device.ReadNow(kStop.size() + 1, 500), kStop);
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Off);
        QCOMPARE(w->ColorBar()->BackgroundColor(), QRgb(0xFF0000));
        QVERIFY(w->ColorBar()->HasBackgroundColor());
        QVERIFY(!w->STOP_BTN()->isEnabled());
        QVERIFY(!w->STOP_BTN()->HasBackgroundColor());
        QVERIFY(!w->START_BTN()->HasBackgroundColor());
        QCOMPARE(shownTime(w), QStringLiteral("00:00:00"));
        QCOMPARE(w->TextArea1()->Text(), QStringLiteral("Start: <60,2,0,0,0> [14:3:7] 9\n"
                                                        "Stop: <0,0,0,0,0> [14:3:11] 9\n"));
    }

    // The whole schedule on the window's own timer, run on the manual timer
    // clock: the stop command leaves exactly on the tick after the count
    // reached 00:00:00, T + 1 periods after START, not a millisecond early.
    // A period a little off (1010 ms, 990 ms) moves that by seconds over an
    // hour.
    void stopLeavesOnTheTickAfterZero_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<qint64>("stopAt");  // ms after START
        QTest::newRow("00:00:00") << "00:00:00" << qint64(1000);
        QTest::newRow("00:00:05") << "00:00:05" << qint64(6000);
        QTest::newRow("01:00:00") << "01:00:00" << qint64(3601000);
    }

    void stopLeavesOnTheTickAfterZero()
    {
        QFETCH(QString, time);
        QFETCH(qint64, stopAt);

        ManualTimerClock clock;  // before the windows: all their timers run on it
        CountdownRun run;
        QVERIFY(run.open());
        Window2* w = run.w;
        setTime(time);
        const qint64 started = clock.Now();
        QVERIFY(run.start());

        clock.AdvanceTo(started + stopAt - 1);
        QCOMPARE(run.quietLine(), QByteArray());
        QCOMPARE(shownTime(w), QStringLiteral("00:00:00"));
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Multiple);
        QVERIFY(w->STOP_BTN()->isEnabled());

        clock.Advance(1);
        QCOMPARE(run.device.ReadNow(kStop.size() + 1, 500), kStop);
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Off);
        QCOMPARE(w->ColorBar()->BackgroundColor(), QRgb(0xFF0000));
        QCOMPARE(w->TextArea1()->Text().count(QStringLiteral("Stop: ")), 1);

        clock.Advance(10000);
        QCOMPARE(run.quietLine(), QByteArray());
    }

    // One tick from each time: the borrow fills the lower digits with their
    // highest values, and all six fields are written. With no digit above 0
    // but one below it, the tick only writes the fields: the run goes on.
    // clang-format off
    void borrows_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("00:00:01") << "00:00:01" << "00:00:00";
        QTest::newRow("00:00:10") << "00:00:10" << "00:00:09";
        QTest::newRow("00:01:00") << "00:01:00" << "00:00:59";
        QTest::newRow("00:10:00") << "00:10:00" << "00:09:59";
        QTest::newRow("01:00:00") << "01:00:00" << "00:59:59";
        QTest::newRow("10:00:00") << "10:00:00" << "09:59:59";
        QTest::newRow("20:00:00") << "20:00:00" << "19:59:59";
        QTest::newRow("99:59:59") << "99:59:59" << "99:59:58";
        QTest::newRow("12:30:00") << "12:30:00" << "12:29:59";
        QTest::newRow("a digit below 0") << "00:0-1:00" << "00:0-1:00";
    }
    // clang-format on

    void borrows()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        CountdownRun run;
        QVERIFY(run.open());
        setTime(from);
        QVERIFY(run.start());
        run.tick();
        QCOMPARE(heldTime(), to);
        // A one-character field cannot show a digit below 0 in full.
        if (!to.contains(QLatin1Char('-')))
            QCOMPARE(shownTime(run.w), to);
        QCOMPARE(run.w->Timer1()->RunMode(), Timer::RunModes::Multiple);
        QCOMPARE(run.w->ColorBar()->BackgroundColor(), QRgb(0x00FF00));
        QVERIFY(run.w->STOP_BTN()->isEnabled());
        QCOMPARE(run.w->TextArea1()->Text().count(QStringLiteral("Stop: ")), 0);
        QCOMPARE(run.quietLine(), QByteArray());
    }

    // A run started at 00:00:00 ends on its first tick.
    void runStartedAtZero()
    {
        CountdownRun run;
        QVERIFY(run.open());
        QVERIFY(run.start());
        run.tick();
        QCOMPARE(run.device.ReadNow(kStop.size() + 1, 500), kStop);
        QCOMPARE(run.w->Timer1()->RunMode(), Timer::RunModes::Off);
        QCOMPARE(run.w->ColorBar()->BackgroundColor(), QRgb(0xFF0000));
        QCOMPARE(shownTime(run.w), QStringLiteral("00:00:00"));
        QCOMPARE(run.w->TextArea1()->Text().count(QStringLiteral("Stop: <0,0,0,0,0>")), 1);
    }

    // The buttons work during a run; the next tick goes on from the changed
    // digits, and bringing them all to 0 ends the run on the next tick.
    void buttonsDuringARun()
    {
        CountdownRun run;
        QVERIFY(run.open());
        Window2* w = run.w;
        setTime(QStringLiteral("00:00:30"));
        QVERIFY(run.start());
        run.tick();
        QCOMPARE(shownTime(w), QStringLiteral("00:00:29"));

        w->SECBTN1UP()->Press();
        QCOMPARE(shownTime(w), QStringLiteral("00:00:39"));
        run.tick();
        QCOMPARE(shownTime(w), QStringLiteral("00:00:38"));

        for (int i = 0; i < 3; ++i)
            w->SECBTN1DWN()->Press();
        for (int i = 0; i < 8; ++i)
            w->SECBTN2DWN()->Press();
        QCOMPARE(heldTime(), QStringLiteral("00:00:00"));
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Multiple);
        QCOMPARE(run.quietLine(), QByteArray());

        run.tick();
        QCOMPARE(run.device.ReadNow(kStop.size() + 1, 500), kStop);
        QCOMPARE(w->Timer1()->RunMode(), Timer::RunModes::Off);
        QCOMPARE(w->ColorBar()->BackgroundColor(), QRgb(0xFF0000));
    }
};

QTEST_MAIN(Countdown)
#include "tst_countdown.moc"
