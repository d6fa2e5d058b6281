#include "toolkit/Timer.h"

#include "toolkit/Runtime.h"

namespace {
ManualTimerClock* installedClock = nullptr;
}

Timer::Timer(QObject* parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Timer::fire);
}

Timer::~Timer()
{
    disarm();
}

void Timer::SetRunMode(RunModes mode)
{
    // A repeating timer set to repeat keeps its schedule; every other
    // setting starts afresh (Single again re-arms the one tick).
    if (mode == mode_ && mode != RunModes::Single)
        return;
    mode_ = mode;
    ticks_ = 0;
    if (mode_ == RunModes::Off) {
        disarm();
        return;
    }
    arm();
}

void Timer::arm()
{
    disarm();
    if (ManualTimerClock* c = installedClock) {
        manual_ = c;
        due_ = c->now_ + period_;
        armedSeq_ = ++c->seq_;
        c->armed_.append(this);
        return;
    }
    clock_.start();
    startGrid();
}

void Timer::disarm()
{
    timer_.stop();
    if (manual_) {
        manual_->armed_.removeOne(this);
        manual_ = nullptr;
    }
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
        arm();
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

void Timer::fireManual()
{
    ++ticks_;
    if (mode_ == RunModes::Single) {
        mode_ = RunModes::Off;
        disarm();
    } else {
        due_ += period_;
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
    disarm();
}

// ---------------------------------------------------------- manual clock

ManualTimerClock::ManualTimerClock()
{
    if (installedClock)
        throw RuntimeException(QStringLiteral("a manual timer clock is installed already"));
    installedClock = this;
}

ManualTimerClock::~ManualTimerClock()
{
    installedClock = nullptr;
    const QList<Timer*> left = armed_;
    for (Timer* t : left) {
        t->ticks_ = 0;
        t->arm();
    }
}

ManualTimerClock* ManualTimerClock::Installed()
{
    return installedClock;
}

void ManualTimerClock::AdvanceTo(qint64 ms)
{
    for (;;) {
        // The next tick due, found afresh each time: a tick's handler may
        // set, stop or end any timer.
        Timer* next = nullptr;
        for (Timer* t : std::as_const(armed_))
            if (t->due_ <= ms &&
                (!next || t->due_ < next->due_ || (t->due_ == next->due_ && t->armedSeq_ < next->armedSeq_)))
                next = t;
        if (!next)
            break;
        now_ = std::max(now_, next->due_);
        next->fireManual();
    }
    now_ = std::max(now_, ms);
}
