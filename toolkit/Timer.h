#pragma once
// A timer on the event loop: Off, Single (one tick one period later, then
// Off) or Multiple (a tick every period until the mode changes).
//
// Ticks are scheduled against a steady clock from the moment the mode was
// set, not from the previous tick: tick n of a Multiple run is due at
// start + n * period. A tick that the event loop delivers late therefore
// does not push the later ones back, and a countdown that counts ticks keeps
// time over hours.

#include "toolkit/WindowControl.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class Timer : public QObject, public WindowControl {
    Q_OBJECT
public:
    enum class RunModes { Off = 0, Single = 1, Multiple = 2 };

    explicit Timer(QObject* parent = nullptr);

    RunModes RunMode() const { return mode_; }
    // Switching to another mode starts a new period; setting the mode the
    // timer already has changes nothing.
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
    void startGrid();
    void fire();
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
};
