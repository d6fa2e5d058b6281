// How fast a stop reaches the device, and how well a timed run keeps time.
//
// (a) Space pressed in the main window (focus on Clear) and in the timed-run
//     window (focus on START): time from the key event, delivered through
//     the window system as a real key is, to the stop bytes being readable
//     at the far end of the pseudo-terminal. Median, p99 and max over
//     --presses presses each.
// (b) A real timed run of --run seconds: time from START's bytes at the far
//     end to the stop bytes at the far end, against the expected
//     (seconds + 1) s.
//
// Usage: bench_timed_run [--presses N] [--run SECONDS] [--no-keys] [--no-run]
//                        [--busy [THREADS]]
//   --busy keeps THREADS threads (default: the number of cores) spinning
//   while measuring.

#include "TestSupport.h"
#include "control/Module1.h"
#include "control/Window1.h"
#include "timed/Module2.h"
#include "timed/Window2.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The far end of the line, read by its own thread, which notes when each
// byte became readable; the program's thread is not involved in the timing.
// While Spin is on the thread polls without sleeping, so that its own
// wake-up does not add to the figures.
class FarEnd {
public:
    explicit FarEnd(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~FarEnd()
    {
        stop_ = true;
        thread_.join();
    }

    // Waits until `count` bytes have arrived since the last Take; hands them
    // back with the moment the last of them arrived.
    bool Take(qsizetype count, QByteArray& bytes, Clock::time_point& at, int timeoutMs)
    {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return buffer_.size() >= count; }))
            return false;
        bytes = buffer_.left(count);
        buffer_.remove(0, count);
        at = stamps_[size_t(count - 1)];
        stamps_.erase(stamps_.begin(), stamps_.begin() + count);
        return true;
    }

    void Spin(bool on) { spin_ = on; }

    QByteArray Drain()
    {
        std::lock_guard lock(mutex_);
        QByteArray out = buffer_;
        buffer_.clear();
        stamps_.clear();
        return out;
    }

private:
    void run()
    {
        char buf[4096];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, spin_ ? 0 : 20) <= 0)
                continue;
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            const Clock::time_point now = Clock::now();
            if (n <= 0)
                continue;
            {
                std::lock_guard lock(mutex_);
                buffer_.append(buf, n);
                stamps_.insert(stamps_.end(), size_t(n), now);
            }
            arrived_.notify_all();
        }
    }

    int fd_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> spin_{false};
    std::mutex mutex_;
    std::condition_variable arrived_;
    QByteArray buffer_;
    std::vector<Clock::time_point> stamps_;
    std::thread thread_;
};

// Runs the event loop until `count` bytes have arrived at the far end.
QByteArray takeWithLoop(FarEnd& far, qsizetype count, int timeoutMs)
{
    QByteArray out;
    Clock::time_point at;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (far.Take(count, out, at, 1))
            return out;
    }
    return far.Drain();
}

struct Stats {
    double median = 0, p99 = 0, max = 0, mean = 0;
};

Stats stats(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))]; };
    s.median = at(0.5);
    s.p99 = at(0.99);
    s.max = v.back();
    double sum = 0;
    for (double x : v)
        sum += x;
    s.mean = sum / double(v.size());
    return s;
}

// Presses Space `presses` times in `window` with the focus on `focus`, and
// times each press from the key event to `expected` being readable at the
// far end.
bool timeSpace(const char* label, FarEnd& far, QWidget* window, QWidget* focus, const QByteArray& expected, int presses)
{
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) {
        std::printf("%s: window did not become active\n", label);
        return false;
    }
    std::vector<double> us, handlerUs;
    us.reserve(size_t(presses));
    handlerUs.reserve(size_t(presses));
    QByteArray got;
    Clock::time_point at;
    far.Spin(true);
    struct Unspin {
        FarEnd& f;
        ~Unspin() { f.Spin(false); }
    } unspin{far};
    for (int i = 0; i < presses; ++i) {
        focus->setFocus();
        QCoreApplication::processEvents();
        if (QApplication::focusWidget() != focus) {
            std::printf("%s: the focus is not where it should be\n", label);
            return false;
        }
        // A key as the window system delivers it, to the focused control.
        const Clock::time_point t0 = Clock::now();
        QTest::keyClick(window->windowHandle(), Qt::Key_Space);
        const Clock::time_point handled = Clock::now();
        if (!far.Take(expected.size(), got, at, 5000) || got != expected) {
            std::printf("%s: press %d: expected \"%s\", got \"%s\"\n", label, i, expected.constData(), got.constData());
            return false;
        }
        us.push_back(std::chrono::duration<double, std::micro>(at - t0).count());
        handlerUs.push_back(std::chrono::duration<double, std::micro>(handled - t0).count());
        // Let the event loop run between presses, as it does between an
        // operator's key strokes.
        QCoreApplication::processEvents();
        QTest::qSleep(2);
    }
    const Stats s = stats(us);
    const Stats h = stats(handlerUs);
    std::printf("%s, n=%d\n", label, presses);
    std::printf("  key event -> bytes readable at device: median %7.1f us  p99 %8.1f us  max %8.1f us  mean %7.1f us\n",
                s.median, s.p99, s.max, s.mean);
    std::printf("  key event -> key handling returned:    median %7.1f us  p99 %8.1f us  max %8.1f us  mean %7.1f us\n",
                h.median, h.p99, h.max, h.mean);
    // Whether the figures drift as the presses go on (the run log grows by
    // one line per stop key in the timed-run window).
    const size_t tenth = std::max<size_t>(1, us.size() / 10);
    const Stats first = stats(std::vector<double>(us.begin(), us.begin() + tenth));
    const Stats last = stats(std::vector<double>(us.end() - tenth, us.end()));
    std::printf("  to the device, median of the first and the last %zu presses: %.1f us, %.1f us\n", tenth,
                first.median, last.median);
    return true;
}

// One timed run of `seconds`, measured at the far end of the line.
bool timeRun(FarEnd& far, Window2* w2, int seconds, const QByteArray& motion)
{
    Module2::HR1 = seconds / 36000;
    Module2::HR2 = seconds / 3600 % 10;
    Module2::MIN1 = seconds % 3600 / 600;
    Module2::MIN2 = seconds % 600 / 60;
    Module2::SEC1 = seconds % 60 / 10;
    Module2::SEC2 = seconds % 10;
    far.Drain();

    const QByteArray stop("<0,0,0,0,0>");
    QByteArray startBytes, stopBytes;
    Clock::time_point startSeen{}, stopSeen{};
    bool ok = false;
    QEventLoop loop;
    // The far end is watched by its own thread; here the event loop only
    // needs to learn when the bytes are there.
    QTimer watch;
    watch.setInterval(50);
    int phase = 0;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (phase == 0 && far.Take(motion.size(), startBytes, startSeen, 0))
            phase = 1;
        if (phase == 1 && far.Take(stop.size(), stopBytes, stopSeen, 0)) {
            ok = true;
            loop.quit();
        }
    });
    watch.start();
    QTimer::singleShot((seconds + 30) * 1000, &loop, &QEventLoop::quit);
    QTimer::singleShot(0, w2, [w2] { w2->START_BTN()->Press(); });
    loop.exec();

    if (!ok || startBytes != motion || stopBytes != stop) {
        std::printf("timed run: unexpected bytes at the device: \"%s%s%s\"\n", startBytes.constData(),
                    stopBytes.constData(), far.Drain().constData());
        return false;
    }
    const double ms = std::chrono::duration<double, std::milli>(stopSeen - startSeen).count();
    const double expected = (seconds + 1) * 1000.0;
    std::printf("timed run of %d s: START bytes -> stop bytes %.1f ms, expected %.0f ms, difference %+.1f ms\n",
                seconds, ms, expected, ms - expected);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");

    int presses = 1000;
    int runSeconds = 60;
    bool keys = true, run = true;
    int busy = 0;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--presses" && i + 1 < argc)
            presses = atoi(argv[++i]);
        else if (a == "--run" && i + 1 < argc)
            runSeconds = atoi(argv[++i]);
        else if (a == "--no-keys")
            keys = false;
        else if (a == "--no-run")
            run = false;
        else if (a == "--busy") {
            busy = int(std::thread::hardware_concurrency());
            if (i + 1 < argc && argv[i + 1][0] != '-')
                busy = atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--presses N] [--run SECONDS] [--no-keys] [--no-run] [--busy [THREADS]]\n",
                         argv[0]);
            return 2;
        }
    }
    if (runSeconds < 0 || runSeconds > 99 * 3600 + 59 * 60 + 59) {
        std::fprintf(stderr, "--run takes 0 to 359999 seconds\n");
        return 2;
    }

    QApplication app(argc, argv);
    std::atomic<bool> spinning{true};
    std::vector<std::thread> spinners;
    for (int i = 0; i < busy; ++i)
        spinners.emplace_back([&spinning] {
            volatile unsigned long n = 0;
            while (spinning.load(std::memory_order_relaxed))
                n = n + 1;
        });
    std::printf("cores: %u, busy threads: %d\n", std::thread::hardware_concurrency(), busy);

    int rc = 0;
    {
        SeamRecorder seams;
        PtyDevice device;
        auto devices = FakeSerialDevices::Install();
        devices->devices = {SerialDevice(QStringLiteral("ttyBENCH0"), device.SlavePath())};
        Module1::RPM = 100;
        Module1::ROT = 5;
        Module1::PROT = 0;
        Module1::PAUSE = 0;
        Module1::RAMP = 0;
        const QByteArray motion("<100,5,0,0,0>");

        Window1* w1 = Window1::Window1_();
        w1->DeviceListUpdater_Action(w1->DeviceListUpdater());
        w1->Connect();
        if (!w1->SerialConnection1()->IsConnected()) {
            std::printf("could not connect to the pseudo-terminal\n");
            return 1;
        }
        // The greeting, one second after connecting.
        FarEnd far(device.MasterFd());
        if (takeWithLoop(far, 12, 5000) != QByteArray("<0,0,0,0,0>\n")) {
            std::printf("no greeting\n");
            return 1;
        }

        if (keys && !timeSpace("Window1: Space (focus on Clear) -> \"<0,0,0,0,0>\\n\" at device", far, w1,
                               w1->Button1(), QByteArray("<0,0,0,0,0>\n"), presses))
            rc = 1;

        w1->Button2()->Press();  // Timer: stop line, then the timed-run window
        takeWithLoop(far, 12, 2000);
        Window2* w2 = Window2::Window2_();
        // Time left on the clock, so the tick each stop key leaves only
        // counts down and sends nothing.
        Module2::HR1 = 9, Module2::HR2 = 9, Module2::MIN1 = 5, Module2::MIN2 = 9, Module2::SEC1 = 5, Module2::SEC2 = 9;
        if (rc == 0 && keys &&
            !timeSpace("Window2: Space (focus on START) -> \"<0,0,0,0,0>\" at device", far, w2, w2->START_BTN(),
                       QByteArray("<0,0,0,0,0>"), presses))
            rc = 1;
        // Let the last stop key's extra tick pass.
        takeWithLoop(far, 1, 1500);

        if (rc == 0 && run && !timeRun(far, w2, runSeconds, motion))
            rc = 1;

        w2->Close();
        w1->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SerialDevices::SetSource(nullptr);
    }
    spinning = false;
    for (std::thread& t : spinners)
        t.join();
    return rc;
}
