#include "toolkit/Timer.h"

#include "toolkit/Runtime.h"

Timer::Timer(QObject* parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Timer::fire);
}

void Timer::SetRunMode(RunModes mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    ticks_ = 0;
    if (mode_ == RunModes::Off) {
        timer_.stop();
        return;
    }
    clock_.start();
    startGrid();
}

void Timer::startGrid()
{
    // A Multiple timer rides on Qt's repeating precise timer, which keeps
    // its own schedule without being set again at every tick.
    timer_.setSingleShot(mode_ == RunModes::Single);
    timer_.start(period_);
    onGrid_ = true;
}

void Timer::SetPeriod(int ms)
{
    if (ms < 1)
        ms = 1;
    if (ms == period_)
        return;
    period_ = ms;
    if (mode_ != RunModes::Off) {
        ticks_ = 0;
        clock_.start();
        startGrid();
    }
}

void Timer::fire()
{
    if (mode_ == RunModes::Off)
        return;
    ++ticks_;
    if (mode_ == RunModes::Single) {
        mode_ = RunModes::Off;
        timer_.stop();
    } else {
        keepSchedule();
    }
    Q_EMIT Action();
}

void Timer::keepSchedule()
{
    // Tick n is due n periods after the start. Qt's repeating precise timer
    // holds to that schedule as long as no tick is missed altogether; when
    // the event loop was held up longer than a period it starts a schedule
    // of its own. Then the ticks missed meanwhile follow at once, each next
    // one is aimed at its due time, and once a tick lands on time the
    // repeating timer takes over again.
    const qint64 now = clock_.elapsed();
    const qint64 late = now - ticks_ * qint64(period_);
    const qint64 nextDue = (ticks_ + 1) * qint64(period_);
    if (onGrid_ && late < period_)
        return;
    if (!onGrid_ && late <= kSlackMs) {
        startGrid();
        return;
    }
    onGrid_ = false;
    timer_.setSingleShot(true);
    timer_.start(int(std::max<qint64>(0, nextDue - now)));
}

void Timer::WindowEnded()
{
    mode_ = RunModes::Off;
    timer_.stop();
}
