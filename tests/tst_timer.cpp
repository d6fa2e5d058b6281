// The event-loop timer: its three modes, what setting a mode does to a
// running period, stopping from inside its own tick, and its schedule: tick n
// of a repeating run is due n periods after the start, whatever happened to
// the ticks before it.
//
// Most run on real time. Bounds are loose enough for a loaded machine and
// the sanitizer build, and still far from what each fault would give. The
// manual timer clock that tests use for exact schedules is checked here too.

#include "TestSupport.h"
#include "toolkit/Timer.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

// Records the moment of every tick, measured from start().
struct TickLog {
    explicit TickLog(Timer& t)
    {
        QObject::connect(&t, &Timer::Action, &t, [this] { at.append(clock.elapsed()); });
    }
    void start() { clock.start(); }
    QElapsedTimer clock;
    QList<qint64> at;
};

QString describe(const QList<qint64>& at)
{
    QStringList s;
    for (qint64 v : at)
        s.append(QString::number(v));
    return QStringLiteral("ticks at [%1] ms").arg(s.join(QStringLiteral(", ")));
}

}  // namespace

Q_DECLARE_METATYPE(Timer::RunModes)

class TimerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void singleTicksOnceThenOff()
    {
        Timer t;
        t.SetPeriod(200);
        TickLog log(t);
        QCOMPARE(t.RunMode(), Timer::RunModes::Off);
        log.start();
        t.SetRunMode(Timer::RunModes::Single);
        QCOMPARE(t.RunMode(), Timer::RunModes::Single);

        QVERIFY(WaitFor([&] { return !log.at.isEmpty(); }, 3000));
        QCOMPARE(t.RunMode(), Timer::RunModes::Off);
        QTest::qWait(700);
        QVERIFY2(log.at.size() == 1, qPrintable(describe(log.at)));
        QVERIFY2(log.at[0] >= 198 && log.at[0] < 450, qPrintable(describe(log.at)));
        QCOMPARE(t.TicksSinceStart(), 1);
    }

    void multipleTicksEveryPeriodUntilOff()
    {
        Timer t;
        t.SetPeriod(50);
        TickLog log(t);
        log.start();
        t.SetRunMode(Timer::RunModes::Multiple);
        QVERIFY(WaitFor([&] { return log.at.size() >= 6; }, 5000));
        QCOMPARE(t.RunMode(), Timer::RunModes::Multiple);
        t.SetRunMode(Timer::RunModes::Off);
        const qsizetype stoppedAt = log.at.size();
        QTest::qWait(300);
        QCOMPARE(log.at.size(), stoppedAt);
        // A tick every period, none early.
        for (qsizetype i = 0; i < log.at.size(); ++i)
            QVERIFY2(log.at[i] >= (i + 1) * 50 - 2, qPrintable(describe(log.at)));
    }

    void sameModeAgain_data()
    {
        QTest::addColumn<Timer::RunModes>("mode");
        QTest::addColumn<bool>("rearms");
        // Single again re-arms: its one tick comes a full period after the
        // last setting. Multiple again keeps the running schedule.
        QTest::newRow("Single re-arms") << Timer::RunModes::Single << true;
        QTest::newRow("Multiple keeps its schedule") << Timer::RunModes::Multiple << false;
    }

    void sameModeAgain()
    {
        QFETCH(Timer::RunModes, mode);
        QFETCH(bool, rearms);
        // Set again half-way: a kept schedule ticks at 1000 ms, a re-armed
        // one at 1500 ms.
        Timer t;
        t.SetPeriod(1000);
        TickLog log(t);
        log.start();
        t.SetRunMode(mode);
        QTest::qWait(500);
        QVERIFY(log.at.isEmpty());
        const qint64 setAgainAt = log.clock.elapsed();
        t.SetRunMode(mode);
        QCOMPARE(t.RunMode(), mode);
        QVERIFY(WaitFor([&] { return !log.at.isEmpty(); }, 3000));
        const qint64 due = rearms ? setAgainAt + 1000 : 1000;
        QVERIFY2(log.at[0] >= due - 5 && log.at[0] < due + 250, qPrintable(describe(log.at)));
        if (mode == Timer::RunModes::Single) {
            QTest::qWait(1200);
            QVERIFY2(log.at.size() == 1, qPrintable(describe(log.at)));
        }
        t.SetRunMode(Timer::RunModes::Off);
    }

    void otherModeStartsNewPeriod_data()
    {
        QTest::addColumn<Timer::RunModes>("from");
        QTest::addColumn<Timer::RunModes>("to");
        QTest::newRow("Single to Multiple") << Timer::RunModes::Single << Timer::RunModes::Multiple;
        QTest::newRow("Multiple to Single") << Timer::RunModes::Multiple << Timer::RunModes::Single;
        QTest::newRow("Off and Single again") << Timer::RunModes::Single << Timer::RunModes::Off;
    }

    void otherModeStartsNewPeriod()
    {
        QFETCH(Timer::RunModes, from);
        QFETCH(Timer::RunModes, to);
        Timer t;
        t.SetPeriod(600);
        TickLog log(t);
        log.start();
        t.SetRunMode(from);
        QTest::qWait(300);
        QVERIFY(log.at.isEmpty());
        const qint64 switchedAt = log.clock.elapsed();
        t.SetRunMode(to);
        if (to == Timer::RunModes::Off) {
            t.SetRunMode(Timer::RunModes::Single);
            to = Timer::RunModes::Single;
        }
        QVERIFY(WaitFor([&] { return !log.at.isEmpty(); }, 3000));
        const qint64 first = log.at[0] - switchedAt;
        QVERIFY2(first >= 595 && first < 900,
                 qPrintable(describe(log.at) + QStringLiteral(", switched at %1").arg(switchedAt)));
        QCOMPARE(t.TicksSinceStart(), 1);
        if (to == Timer::RunModes::Single) {
            QTest::qWait(800);
            QCOMPARE(log.at.size(), 1);
        }
        t.SetRunMode(Timer::RunModes::Off);
    }

    void offInsideActionStopsIt()
    {
        Timer t;
        t.SetPeriod(40);
        int ticks = 0;
        connect(&t, &Timer::Action, &t, [&] {
            if (++ticks == 2)
                t.SetRunMode(Timer::RunModes::Off);
        });
        t.SetRunMode(Timer::RunModes::Multiple);
        QVERIFY(WaitFor([&] { return ticks >= 2; }, 3000));
        QTest::qWait(300);
        QCOMPARE(ticks, 2);
        QCOMPARE(t.RunMode(), Timer::RunModes::Off);
    }

    void singleSetAgainInsideActionTicksAgain()
    {
        // Once its tick is delivered a Single timer is Off, so setting Single
        // from the handler is a new period (the timed-run window's extra
        // tick after a stop works this way).
        Timer t;
        t.SetPeriod(100);
        TickLog log(t);
        connect(&t, &Timer::Action, &t, [&] {
            if (log.at.size() == 1)
                t.SetRunMode(Timer::RunModes::Single);
        });
        log.start();
        t.SetRunMode(Timer::RunModes::Single);
        QVERIFY(WaitFor([&] { return log.at.size() >= 2; }, 3000));
        QTest::qWait(300);
        QVERIFY2(log.at.size() == 2, qPrintable(describe(log.at)));
        QVERIFY2(log.at[1] - log.at[0] >= 98, qPrintable(describe(log.at)));
        QCOMPARE(t.RunMode(), Timer::RunModes::Off);
    }

    void multipleKeepsItsScheduleWithoutDrift()
    {
        // Tick n is due at n * 100 ms. A coarse timer fires ticks early; a
        // drifting schedule leaves every later tick late. On a busy machine
        // single ticks are delayed now and then, so a couple of late ticks
        // are let through, and a run spoilt by a load spike is repeated;
        // early ticks or a drift fail every run.
        QString failure;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            Timer t;
            t.SetPeriod(100);
            TickLog log(t);
            log.start();
            t.SetRunMode(Timer::RunModes::Multiple);
            WaitFor([&] { return log.at.size() >= 20; }, 6000);
            t.SetRunMode(Timer::RunModes::Off);
            failure.clear();
            if (log.at.size() < 20) {
                failure = QStringLiteral("fewer than 20 ticks in 6 s");
            } else {
                int late = 0;
                for (qsizetype n = 1; n <= 20; ++n) {
                    const qint64 off = log.at[n - 1] - n * 100;
                    if (off < -2)
                        failure = QStringLiteral("tick %1 is %2 ms early").arg(n).arg(-off);
                    if (off > 30)
                        ++late;
                }
                if (late > 2)
                    failure = QStringLiteral("%1 ticks more than 30 ms late").arg(late);
                if (std::abs(log.at[19] - 2000) > 40)
                    failure = QStringLiteral("tick 20 not within 40 ms of 2000 ms");
            }
            if (failure.isEmpty())
                break;
            failure += QStringLiteral("; ") + describe(log.at);
            qWarning("run %d: %s", attempt, qPrintable(failure));
        }
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void lateTickDoesNotPushLaterOnesBack()
    {
        // The handler of tick 3 blocks the event loop for 250 ms. Ticks 4 and
        // 5, already due by then, come at once as catch-up; from tick 6 on
        // the schedule is n * 100 ms again, so the count keeps time. A timer
        // re-armed from the late tick, or one that drops the missed ticks,
        // has every later tick 100 ms or more behind.
        Timer t;
        t.SetPeriod(100);
        TickLog log(t);
        connect(&t, &Timer::Action, &t, [&] {
            if (log.at.size() == 3)
                QTest::qSleep(250);
        });
        log.start();
        t.SetRunMode(Timer::RunModes::Multiple);
        QVERIFY(WaitFor([&] { return log.at.size() >= 10; }, 6000));
        t.SetRunMode(Timer::RunModes::Off);
        const QString where = describe(log.at);

        QVERIFY2(log.at[3] >= log.at[2] + 248, qPrintable(where));
        for (qsizetype n = 1; n <= 10; ++n)
            QVERIFY2(log.at[n - 1] >= n * 100 - 2, qPrintable(where));
        // Back on the schedule (single ticks may still be late on a busy
        // machine, so the best of ticks 7 to 10 counts).
        qint64 bestLateness = std::numeric_limits<qint64>::max();
        for (qsizetype n = 7; n <= 10; ++n)
            bestLateness = std::min(bestLateness, log.at[n - 1] - n * 100);
        QVERIFY2(bestLateness <= 60, qPrintable(where));
    }

    // ------------------------------------------------------ manual clock

    // On the manual clock every tick lands exactly on its due time, earliest
    // first, and nothing ticks on real time meanwhile; the mode rules are
    // the same as on Qt's timers.
    void manualClockSchedule()
    {
        ManualTimerClock clock;
        Timer repeating, once, rearmed, sameMoment;
        QStringList at;
        auto record = [&](Timer& t, const char* name) {
            connect(&t, &Timer::Action, &t, [&at, &clock, name] {
                at.append(QStringLiteral("%1@%2").arg(QLatin1String(name)).arg(clock.Now()));
            });
        };
        record(repeating, "repeating");
        record(once, "once");
        record(rearmed, "rearmed");
        record(sameMoment, "sameMoment");
        repeating.SetPeriod(1000);
        once.SetPeriod(2500);
        rearmed.SetPeriod(400);
        sameMoment.SetPeriod(1000);

        repeating.SetRunMode(Timer::RunModes::Multiple);
        sameMoment.SetRunMode(Timer::RunModes::Single);  // due with repeating's first tick, armed after it
        once.SetRunMode(Timer::RunModes::Single);
        rearmed.SetRunMode(Timer::RunModes::Single);
        QTest::qWait(50);  // real time does not move this clock
        QVERIFY(at.isEmpty());

        clock.Advance(300);
        rearmed.SetRunMode(Timer::RunModes::Single);      // again: due 400 ms from now
        repeating.SetRunMode(Timer::RunModes::Multiple);  // again: keeps its schedule
        clock.AdvanceTo(699);
        QVERIFY2(at.isEmpty(), qPrintable(at.join(QLatin1Char(' '))));
        clock.AdvanceTo(3000);
        QCOMPARE(at, (QStringList{"rearmed@700", "repeating@1000", "sameMoment@1000", "repeating@2000", "once@2500",
                                  "repeating@3000"}));
        QCOMPARE(clock.Now(), 3000);
        QCOMPARE(once.RunMode(), Timer::RunModes::Off);
        QCOMPARE(repeating.TicksSinceStart(), 3);

        // An hour of ticks: the last one exactly on the hour.
        at.clear();
        clock.Advance(3600 * 1000);
        QCOMPARE(at.size(), 3600);
        QCOMPARE(at.last(), QStringLiteral("repeating@3603000"));
        repeating.SetRunMode(Timer::RunModes::Off);
        clock.Advance(5000);
        QCOMPARE(at.size(), 3600);
    }

    // A tick's handler can set any timer: Single set again from its own tick
    // ticks one period later, a timer stopped by another's tick due at the
    // same moment does not tick.
    void manualClockHandlersSetTimers()
    {
        ManualTimerClock clock;
        Timer first, second;
        first.SetPeriod(100);
        second.SetPeriod(100);
        QList<qint64> firstAt;
        int secondTicks = 0;
        connect(&first, &Timer::Action, &first, [&] {
            firstAt.append(clock.Now());
            second.SetRunMode(Timer::RunModes::Off);
            if (firstAt.size() < 3)
                first.SetRunMode(Timer::RunModes::Single);
        });
        connect(&second, &Timer::Action, &second, [&] { ++secondTicks; });
        first.SetRunMode(Timer::RunModes::Single);
        second.SetRunMode(Timer::RunModes::Multiple);
        clock.Advance(1000);
        QCOMPARE(firstAt, (QList<qint64>{100, 200, 300}));
        QCOMPARE(secondTicks, 0);
        QCOMPARE(first.RunMode(), Timer::RunModes::Off);
    }

    // A timer still armed when the manual clock goes carries on on real
    // time; a timer set going afterwards runs on real time.
    void manualClockGoneRealTimeAgain()
    {
        Timer t;
        t.SetPeriod(50);
        TickLog log(t);
        {
            ManualTimerClock clock;
            QCOMPARE(ManualTimerClock::Installed(), &clock);
            t.SetRunMode(Timer::RunModes::Multiple);
            QTest::qWait(120);
            QVERIFY(log.at.isEmpty());
        }
        QCOMPARE(ManualTimerClock::Installed(), nullptr);
        log.start();
        QVERIFY(WaitFor([&] { return log.at.size() >= 2; }, 3000));
        QVERIFY2(log.at[0] >= 48, qPrintable(describe(log.at)));
        t.SetRunMode(Timer::RunModes::Off);
    }

    void windowEndedStopsIt()
    {
        Timer t;
        t.SetPeriod(30);
        TickLog log(t);
        log.start();
        t.SetRunMode(Timer::RunModes::Multiple);
        QVERIFY(WaitFor([&] { return !log.at.isEmpty(); }, 3000));
        t.WindowEnded();
        QCOMPARE(t.RunMode(), Timer::RunModes::Off);
        const qsizetype ticks = log.at.size();
        QTest::qWait(250);
        QCOMPARE(log.at.size(), ticks);
    }
};

QTEST_GUILESS_MAIN(TimerTest)
#include "tst_timer.moc"
