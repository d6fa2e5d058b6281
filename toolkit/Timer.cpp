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
    arm();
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
        arm();
    }
}

void Timer::arm()
{
    const qint64 due = (ticks_ + 1) * period_;
    const qint64 wait = due - clock_.elapsed();
    timer_.start(int(std::max<qint64>(0, wait)));
}

void Timer::fire()
{
    if (mode_ == RunModes::Off)
        return;
    ++ticks_;
    if (mode_ == RunModes::Single)
        mode_ = RunModes::Off;
    else
        arm();
    Q_EMIT Action();
}

void Timer::WindowEnded()
{
    mode_ = RunModes::Off;
    timer_.stop();
}
