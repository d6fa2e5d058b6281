// The reply log under a device that sends a lot, on the real main window
// connected to a pseudo-terminal:
//   line   one long line without a line end (10 MB by default), then CR LF;
//   big    lines of 100 KB, each closed by CR LF, at 1 MB/s;
//   small  lines of 100 bytes, each closed by CR LF, at 1 MB/s;
//   paste  the operator pastes one long line (10 MB by default) into the
//          log, from the clipboard, while the device is quiet.
// For each: the longest turn of the event loop and how many took over
// 50 ms; Space on the focused Clear button, pressed every 100 ms through the
// whole scenario, to the stop line readable at the device (p50, p99, max,
// counted from the moment the press was due, so that a press that waits for
// a busy event loop counts its wait); whether every byte sent was read and
// shown, and how long after the device finished; RSS per MB of log.
//
// Usage: bench_log_flood [line] [big] [small] [paste] [--seconds S] [--line-mb MB]
//   --seconds   how long the floods last (default 60, or
//               KELMORA_BENCH_FLOOD_SECONDS)
//   --line-mb   size of the long line, sent or pasted, in MB, fractions
//               allowed (default 10)
// KELMORA_BENCH_GAPS=1 also prints every turn over 50 ms as it happens (with
// the steady clock's reading, to line it up with a perf record -k
// CLOCK_MONOTONIC) and the state of the link every 5 s.
// Run headless: QT_QPA_PLATFORM=offscreen (set when unset).

#include "TestSupport.h"
#include "control/Window1.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kBytesPerSecond = 1e6;
constexpr int kPressEveryMs = 100;
const QByteArray kStop("<0,0,0,0,0>\n");

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time of the calling thread: what the event loop itself spent, without
// the time the machine gave to other processes.
double threadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p / 100.0 * double(v.size() - 1) + 0.5))];
}

// The device end of the line: one thread writes what the device sends at
// its rate (a blocked write means the program is not reading), another
// reads what the program writes, which is stop lines only, and notes when
// each stop line became readable.
class Device {
public:
    Device(int fd, QByteArray data, double bytesPerSecond)
        : fd_(fd), data_(std::move(data)), rate_(bytesPerSecond), reader_([this] { read(); })
    {
    }
    ~Device()
    {
        stop_ = true;
        if (sender_.joinable())
            sender_.join();
        reader_.join();
    }

    void Send()
    {
        sender_ = std::thread([this] { send(); });
    }
    bool Sent() const { return sent_.load(); }
    qint64 Written() const { return written_; }
    Clock::time_point SendStarted() const { return sendStart_; }
    Clock::time_point SendEnded() const { return sendEnd_; }

    std::vector<Clock::time_point> Stops()
    {
        std::lock_guard lock(mutex_);
        return stops_;
    }
    QByteArray Stray()
    {
        std::lock_guard lock(mutex_);
        return stray_;
    }

private:
    void send()
    {
        sendStart_ = Clock::now();
        written_ = WriteAtRate(fd_, data_, rate_, stop_);
        sendEnd_ = Clock::now();
        sent_ = true;
    }

    void read()
    {
        char buf[4096];
        QByteArray line;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            const Clock::time_point now = Clock::now();
            std::lock_guard lock(mutex_);
            for (ssize_t i = 0; i < n; ++i) {
                line += buf[i];
                if (buf[i] != '\n')
                    continue;
                if (line == kStop)
                    stops_.push_back(now);
                else
                    stray_ += line;
                line.clear();
            }
        }
    }

    int fd_;
    QByteArray data_;
    double rate_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> sent_{false};
    qint64 written_ = 0;
    Clock::time_point sendStart_{}, sendEnd_{};
    std::mutex mutex_;
    std::vector<Clock::time_point> stops_;
    QByteArray stray_;
    std::thread reader_;
    std::thread sender_;
};

struct Scenario {
    const char* name;
    QByteArray data;     // sent at 1 MB/s
    QByteArray release;  // sent once `data` is all out (the long line's CR LF)
    QString paste;       // pasted into the log as the scenario starts
};

QByteArray lines(qint64 total, qint64 lineBytes)
{
    QByteArray line(lineBytes - 2, '\0');
    for (qint64 i = 0; i < line.size(); ++i)
        line[i] = char(' ' + i % 95);
    line += "\r\n";
    return line.repeated(std::max<qint64>(1, total / lineBytes));
}

void run(Window1* w, PtyDevice& pty, const Scenario& s)
{
    DesktopTextArea* log = w->TextArea1();
    SerialConnection* link = w->SerialConnection1();
    log->SetText(QString());
    w->Button1()->setFocus();
    QTest::qWait(200);
    const qint64 total = s.data.size() + s.release.size() + s.paste.size();
    if (s.paste.isEmpty())
        std::printf("\n== %s: %.2f MB%s at %.0f MB/s\n", s.name, double(s.data.size()) / 1e6,
                    s.release.isEmpty() ? "" : " then CR LF", kBytesPerSecond / 1e6);
    else
        std::printf("\n== %s: a paste of %.2f MB without a line end into the log\n", s.name,
                    double(s.paste.size()) / 1e6);

    const double rssBefore = ResidentMb();
    Device device(pty.MasterFd(), s.data, kBytesPerSecond);

    // The event loop: a precise 5 ms timer notes how late each tick comes.
    std::vector<double> gaps;
    QTimer meter;
    meter.setTimerType(Qt::PreciseTimer);
    meter.setInterval(5);
    Clock::time_point lastTick = Clock::now();
    double lastCpu = threadCpuMs();
    double maxBusy = 0;
    QObject::connect(&meter, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        const double cpu = threadCpuMs();
        gaps.push_back(ms(now - lastTick));
        maxBusy = std::max(maxBusy, cpu - lastCpu);
        if (qEnvironmentVariableIsSet("KELMORA_BENCH_GAPS") && gaps.back() > 50)
            std::printf("  turn of %.0f ms (%.0f ms CPU) at %.2f s (monotonic %.4f)\n", gaps.back(), cpu - lastCpu,
                        ms(now - device.SendStarted()) / 1000, ms(now.time_since_epoch()) / 1000);
        lastCpu = cpu;
        lastTick = now;
    });

    // Space presses, due every 100 ms; a press is sent when the event loop
    // gets to it, and timed from when it was due.
    std::vector<Clock::time_point> pressesDue;
    Clock::time_point nextPress = Clock::now();
    QTimer presser;
    presser.setTimerType(Qt::PreciseTimer);
    presser.setInterval(2);
    QObject::connect(&presser, &QTimer::timeout, [&] {
        while (Clock::now() >= nextPress) {
            QWidget* target = QApplication::focusWidget();
            if (!target)
                return;
            pressesDue.push_back(nextPress);
            nextPress += std::chrono::milliseconds(kPressEveryMs);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QApplication::sendEvent(target, &press);
            QApplication::sendEvent(target, &release);
        }
    });

    Clock::time_point releaseAt{}, shownAt{};
    bool released = s.release.isEmpty();
    bool shown = false;
    int lastSize = -1;
    Clock::time_point idleSince{};
    const auto done = [&] {
        if (!device.Sent())
            return false;
        if (!released) {
            releaseAt = Clock::now();
            pty.Write(s.release);
            released = true;
            return false;
        }
        // Nothing waits in the link or the log, and the log has stopped
        // growing for 100 ms: all that was sent has been read.
        const int size = log->document()->characterCount();
        if (link->BytesAvailable() != 0 || log->HasPendingText() || size != lastSize) {
            lastSize = size;
            idleSince = Clock::now();
            return false;
        }
        return Clock::now() - idleSince >= std::chrono::milliseconds(100);
    };
    const double plannedS = double(s.data.size()) / kBytesPerSecond;
    const int limitMs = int(plannedS * 1000) + 20 * 60 * 1000;
    QTimer progress;
    progress.setInterval(5000);
    QObject::connect(&progress, &QTimer::timeout, [&] {
        std::fprintf(stderr, "  ... %.0f s: sent %s, link holds %lld bytes, log %d characters%s\n",
                     ms(Clock::now() - device.SendStarted()) / 1000, device.Sent() ? "all" : "not all",
                     qlonglong(link->BytesAvailable()), log->document()->characterCount(),
                     log->HasPendingText() ? ", more pending" : "");
    });
    if (qEnvironmentVariableIsSet("KELMORA_BENCH_GAPS"))
        progress.start();
    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) {
            shown = true;
            shownAt = idleSince;
            loop.quit();
        }
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    Clock::time_point pastedAt{};
    if (!s.paste.isEmpty()) {
        // The operator's Ctrl+V, while the focus stays on Clear for Space.
        QGuiApplication::clipboard()->setText(s.paste);
        QTimer::singleShot(0, log, [&] {
            pastedAt = Clock::now();
            log->paste();
        });
    }
    meter.start();
    presser.start();
    check.start();
    device.Send();
    loop.exec();
    meter.stop();
    presser.stop();
    QTest::qWait(300);  // the last stop lines
    const double rssAfter = ResidentMb();

    // Event loop.
    const double longest = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    const auto over50 = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 50; });
    std::printf("event loop: longest turn %.0f ms, %ld turns over 50 ms (5 ms timer, %zu ticks); longest "
                "stretch of the main thread's own CPU time between ticks %.0f ms\n",
                longest, long(over50), gaps.size(), maxBusy);

    // Stop key.
    const std::vector<Clock::time_point> stops = device.Stops();
    std::vector<double> latency;
    for (size_t i = 0; i < std::min(stops.size(), pressesDue.size()); ++i)
        latency.push_back(ms(stops[i] - pressesDue[i]));
    std::printf(
        "Space -> stop line at the device: %zu presses, %zu stop lines; p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
        pressesDue.size(), stops.size(), percentile(latency, 50), percentile(latency, 99), percentile(latency, 100));
    if (!device.Stray().isEmpty())
        std::printf("  unexpected bytes at the device: %lld\n", qlonglong(device.Stray().size()));

    // Throughput and completeness.
    const double sentS = ms(device.SendEnded() - device.SendStarted()) / 1000;
    if (s.paste.isEmpty())
        std::printf("device: %.1f s to send (%.1f s planned, %.0f%%)\n", sentS, plannedS, 100 * sentS / plannedS);
    if (!shown) {
        std::printf("NOT all shown after %.0f s: %lld bytes still in the link, log pending %s\n", limitMs / 1000.0,
                    qlonglong(link->BytesAvailable()), log->HasPendingText() ? "yes" : "no");
    } else {
        const QString text = log->Text();
        const bool exact = text == QString::fromLatin1(s.data + s.release) + s.paste;
        const Clock::time_point from = s.release.isEmpty() ? device.SendEnded() : releaseAt;
        if (!s.paste.isEmpty())
            std::printf("the paste was all in and shown %.2f s after it began; Text() %s (%lld of %lld characters)\n",
                        ms(shownAt - pastedAt) / 1000, exact ? "exact" : "DIFFERS", qlonglong(text.size()),
                        qlonglong(total));
        else
            std::printf("all read and shown %.2f s after the %s (the whole: %.1f s after the first byte, %.0f%% of "
                        "the device's time); Text() %s (%lld of %lld characters)\n",
                        ms(shownAt - from) / 1000, s.release.isEmpty() ? "device finished" : "CR LF",
                        ms(shownAt - device.SendStarted()) / 1000,
                        100 * ms(shownAt - device.SendStarted()) / 1000 / sentS, exact ? "byte-exact" : "DIFFERS",
                        qlonglong(text.size()), qlonglong(total));
    }
    std::printf("RSS: %.1f -> %.1f MB, %.2f MB per MB of log\n", rssBefore, rssAfter,
                (rssAfter - rssBefore) / (double(total) / 1e6));
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");

    bool ok = false;
    double seconds = qEnvironmentVariableIntValue("KELMORA_BENCH_FLOOD_SECONDS", &ok);
    if (!ok || seconds <= 0)
        seconds = 60;
    double lineMb = 10;
    QList<QByteArray> chosen;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--seconds" && i + 1 < argc)
            seconds = atof(argv[++i]);
        else if (a == "--line-mb" && i + 1 < argc)
            lineMb = atof(argv[++i]);
        else if (a == "line" || a == "big" || a == "small" || a == "paste")
            chosen << a;
        else {
            std::fprintf(stderr, "usage: %s [line] [big] [small] [paste] [--seconds S] [--line-mb MB]\n", argv[0]);
            return 2;
        }
    }
    if (chosen.isEmpty())
        chosen = {"line", "big", "small", "paste"};

    QApplication app(argc, argv);
    ConnectedMain main;
    if (!main.open()) {
        std::printf("could not connect to the pseudo-terminal\n");
        return 1;
    }
    Window1* w = main.w;
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowExposed(w))
        std::printf("the window was not shown\n");

    const qint64 flood = qint64(seconds * kBytesPerSecond);
    for (const QByteArray& name : chosen) {
        Scenario s{name.constData(), {}, {}, {}};
        QByteArray line(qint64(lineMb * 1e6), 'x');
        for (qint64 i = 0; i < line.size(); i += 61)
            line[i] = char('a' + i % 26);
        if (name == "line") {
            s.data = line;
            s.release = "\r\n";
        } else if (name == "paste") {
            s.paste = QString::fromLatin1(line);
        } else {
            s.data = lines(flood, name == "big" ? 100 * 1000 : 100);
        }
        run(w, main.device, s);
    }
    if (!main.seams.events.isEmpty())
        std::printf("\nunexpected: %s\n", qPrintable(main.seams.events.join(QLatin1Char('|'))));
    return 0;
}
