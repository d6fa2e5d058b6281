#pragma once
// A timer on the event loop: Off, Single (one tick one period later, then
// Off) or Multiple (a tick every period until the mode changes).
//
// Setting Single arms the timer afresh every time, also while it is already
// Single: its one tick comes one full period after the last setting. Setting
// Multiple while it already repeats keeps the running schedule. Off stops it.
//
// Ticks are scheduled against a steady clock from the moment the mode was
// set, not from the previous tick: tick n of a Multiple run is due at
// start + n * period. A tick that the event loop delivers late therefore
// does not push the later ones back, and a countdown that counts ticks keeps
// time over hours.
//
// The clock is Qt's precise timers, unless a ManualTimerClock is installed:
// then every timer armed from that moment on follows that clock alone.

#include "toolkit/WindowControl.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

class ManualTimerClock;

class Timer : public QObject, public WindowControl {
    Q_OBJECT
public:
    enum class RunModes { Off = 0, Single = 1, Multiple = 2 };

    explicit Timer(QObject* parent = nullptr);
    ~Timer() override;

    RunModes RunMode() const { return mode_; }
    void SetRunMode(RunModes mode);

    int Period() const { return period_; }
    void SetPeriod(int ms);

    // How many ticks were delivered since the mode was last set (tests and
    // benchmarks read it).
    qint64 TicksSinceStart() const { return ticks_; }

    void WindowEnded() override;

Q_SIGNALS:
    void Action();

private:
    friend class ManualTimerClock;

    void arm();
    void disarm();
    void startGrid();
    void fire();
    void fireManual();
    void keepSchedule();

    // How late a tick aimed at its due time may land for the repeating
    // timer to take over again from there.
    static constexpr qint64 kSlackMs = 4;

    QTimer timer_;
    QElapsedTimer clock_;
    RunModes mode_ = RunModes::Off;
    int period_ = 1000;
    qint64 ticks_ = 0;
    bool onGrid_ = false;
    // Set while the timer is armed on a manual clock.
    ManualTimerClock* manual_ = nullptr;
    qint64 due_ = 0;
    quint64 armedSeq_ = 0;
};

// A clock that replaces real time for the timers, so that a schedule can be
// checked to the millisecond and hours of it pass in an instant. While one
// is installed (from construction to destruction; one at a time), every
// timer that is armed runs on it: nothing ticks until Advance, which moves
// the clock forward and delivers each tick that falls due on the way at its
// exact due time, earliest first (timers due at the same moment in the order
// they were armed). Timers still armed on it when it goes carry on on real
// time from then, with a full period.
class ManualTimerClock {
public:
    ManualTimerClock();
    ~ManualTimerClock();
    ManualTimerClock(const ManualTimerClock&) = delete;
    ManualTimerClock& operator=(const ManualTimerClock&) = delete;

    static ManualTimerClock* Installed();

    // Milliseconds since the clock was installed.
    qint64 Now() const { return now_; }
    void Advance(qint64 ms) { AdvanceTo(now_ + ms); }
    void AdvanceTo(qint64 ms);

private:
    friend class Timer;
    qint64 now_ = 0;
    quint64 seq_ = 0;
    QList<Timer*> armed_;
};
