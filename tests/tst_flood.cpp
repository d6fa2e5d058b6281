// A device that floods the port at 1 MB/s, with and without CR LF in its
// output: no byte is lost, the window keeps answering (its event loop never
// stalls for long), and memory grows with what the log holds.
//
// KELMORA_FLOOD_SECONDS sets how long the device floods (default 3).

#include "TestSupport.h"
#include "control/Window1.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
constexpr qint64 kBytesPerSecond = 1000 * 1000;

int floodSeconds()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("KELMORA_FLOOD_SECONDS", &ok);
    return ok && s > 0 ? s : 3;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// What the device sends. With line ends: lines of 0 to 150 bytes of any
// value but CR and LF, each closed by CR LF. Without: any bytes, lone CR and
// lone LF included, but never a CR directly followed by LF.
QByteArray deviceOutput(qint64 size, bool lineEnds)
{
    QRandomGenerator rng(4711);
    QByteArray out;
    out.reserve(size);
    if (lineEnds) {
        while (out.size() < size - 2) {
            const qint64 len = std::min<qint64>(rng.bounded(151), size - 2 - out.size());
            for (qint64 i = 0; i < len; ++i) {
                char c = char(rng.bounded(256));
                if (c == '\r' || c == '\n')
                    c = '.';
                out.append(c);
            }
            out.append("\r\n");
        }
    } else {
        while (out.size() < size) {
            char c = char(rng.bounded(256));
            if (c == '\n' && !out.isEmpty() && out.back() == '\r')
                c = '.';
            out.append(c);
        }
    }
    return out;
}

// Writes `data` to the pty master from its own thread at a steady rate.
class Flooder {
public:
    Flooder(int fd, QByteArray data) : fd_(fd), data_(std::move(data)) {}
    ~Flooder()
    {
        stop_ = true;  // a failed test leaves early; nobody reads any more
        if (thread_.joinable())
            thread_.join();
    }

    void Start()
    {
        thread_ = std::thread([this] { run(); });
    }
    bool Done() const { return done_.load(); }
    double Seconds() const { return seconds_; }

private:
    void run()
    {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        WriteAtRate(fd_, data_, kBytesPerSecond, stop_);
        seconds_ = std::chrono::duration<double>(Clock::now() - start).count();
        done_ = true;
    }

    int fd_;
    QByteArray data_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::atomic<bool> stop_{false};
    double seconds_ = 0;
};

double threadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Watches how long the event loop is kept from answering: a 10 ms timer
// notes the longest wall-clock time between two of its ticks, and the
// longest stretch of CPU time the main thread spent between two ticks. The
// first also holds time the machine gave to other processes; the second is
// the program's own work alone.
class GapMeter : public QObject {
public:
    GapMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    }
    void Start()
    {
        clock_.start();
        cpu_ = threadCpuMs();
        timer_.start();
    }
    void Stop()
    {
        tick();
        timer_.stop();
    }
    qint64 MaxGapMs() const { return maxGapMs_; }
    double MaxBusyMs() const { return maxBusyMs_; }

private:
    void tick()
    {
        maxGapMs_ = std::max(maxGapMs_, clock_.restart());
        const double cpu = threadCpuMs();
        maxBusyMs_ = std::max(maxBusyMs_, cpu - cpu_);
        cpu_ = cpu;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    double cpu_ = 0;
    qint64 maxGapMs_ = 0;
    double maxBusyMs_ = 0;
};

// Runs the event loop until pred holds (checked every 20 ms) or the time
// is up.
bool RunUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer clock;
    clock.start();
    bool held = false;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if ((held = pred()) || clock.hasExpired(timeoutMs))
            loop.quit();
    });
    check.start(20);
    loop.exec();
    return held;
}
}  // namespace

class Flood : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { devices_ = FakeSerialDevices::Install(); }

    void cleanup()
    {
        for (DesktopWindow* w : DesktopWindow::LiveWindows())
            w->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SerialDevices::SetSource(nullptr);
    }

    void flood_data()
    {
        QTest::addColumn<bool>("lineEnds");
        QTest::newRow("with CR LF") << true;
        QTest::newRow("without CR LF") << false;
    }

    void flood()
    {
        QFETCH(bool, lineEnds);
        const int seconds = floodSeconds();
        const QByteArray data = deviceOutput(seconds * kBytesPerSecond, lineEnds);
        const double mb = double(data.size()) / 1e6;
        const qint64 pairs = data.count("\r\n");

        SeamRecorder seams;
        PtyDevice device;
        devices_->devices = {SerialDevice(QStringLiteral("ttyFLOOD0"), device.SlavePath())};
        Window1* w = Window1::Window1_();
        QVERIFY(WaitFor([&] { return w->DevicesPopupMenu()->RowCount() == 1; }));
        w->Connect();
        QCOMPARE(device.Read(12, 3000), QByteArray("<0,0,0,0,0>\n"));
        SerialConnection* connection = w->SerialConnection1();
        DesktopTextArea* log = w->TextArea1();
        QVERIFY(log->Text().isEmpty());
        // The window's first paint (fonts, glyph caches) is not the flood's.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTest::qWait(100);
        // How much has arrived, without building the whole text: the log
        // shows each CR LF as one line break, the document counts it as one
        // character (and one more at its end).
        const auto arrived = [&] {
            return qint64(log->document()->characterCount() - 1) + connection->BytesAvailable();
        };
        const qint64 expected = qint64(data.size()) - pairs;

        const double rssBefore = ResidentMb();
        GapMeter meter;
        Flooder flooder(device.MasterFd(), data);
        meter.Start();
        flooder.Start();
        const bool all = RunUntil([&] { return flooder.Done() && arrived() == expected; }, seconds * 1000 + 60000);
        meter.Stop();
        const double rssAfter = ResidentMb();
        QVERIFY2(all, qPrintable(QStringLiteral("%1 of %2 characters arrived").arg(arrived()).arg(expected)));
        qInfo("%s: %.1f MB in %.2f s (%.2f MB/s); event loop: longest gap %lld ms, longest busy stretch %.1f ms; "
              "RSS %.1f -> %.1f MB (%.1f MB per MB sent)",
              lineEnds ? "with CR LF" : "without CR LF", mb, flooder.Seconds(), mb / flooder.Seconds(),
              meter.MaxGapMs(), meter.MaxBusyMs(), rssBefore, rssAfter, (rssAfter - rssBefore) / mb);

        if (lineEnds) {
            QCOMPARE(connection->BytesAvailable(), 0);
            QVERIFY2(log->Text() == QString::fromLatin1(data), "the log is not every byte sent");
        } else {
            // Nothing is released before a CR LF; then all of it at once.
            QVERIFY(log->Text().isEmpty());
            QCOMPARE(connection->BytesAvailable(), qsizetype(data.size()));
            GapMeter release;
            release.Start();
            device.Write("\r\n");
            QVERIFY(RunUntil([&] { return connection->BytesAvailable() == 0; }, 60000));
            release.Stop();
            const double rssReleased = ResidentMb();
            QVERIFY2(log->Text() == QString::fromLatin1(data + "\r\n"), "the log is not every byte sent");
            qInfo("release of %.1f MB in one append: event loop held for %lld ms; RSS %.1f MB (%.1f MB per MB in the "
                  "log)",
                  mb, release.MaxGapMs(), rssReleased, (rssReleased - rssBefore) / mb);
        }
        QVERIFY(seams.events.isEmpty());

        // The window kept up with the device...
        QVERIFY2(mb / flooder.Seconds() > 0.9,
                 qPrintable(QStringLiteral("only %1 MB/s went through").arg(mb / flooder.Seconds())));
        // ...and kept answering. Repainting the log takes more than half of
        // the main thread's time at this rate, and one turn of the event
        // loop takes some tens of milliseconds, more on a loaded machine;
        // the bounds below are far above that and catch a loop that blocks
        // (a wait on the port, work that grows with the log). The sanitizer
        // build runs about three times slower.
        const double allowedBusyMs = kSanitized ? 750 : 250;
        QVERIFY2(meter.MaxBusyMs() <= allowedBusyMs,
                 qPrintable(QStringLiteral("the event loop was busy for %1 ms on end").arg(meter.MaxBusyMs())));
        QVERIFY2(meter.MaxGapMs() <= 4 * allowedBusyMs,
                 qPrintable(QStringLiteral("the event loop stalled for %1 ms").arg(meter.MaxGapMs())));
        // Memory follows what the log and the buffer hold (a few bytes of
        // document per byte of text); the sanitizer's own bookkeeping makes
        // its figure meaningless.
        if (!kSanitized)
            QVERIFY2(rssAfter - rssBefore <= 20 * mb + 20,
                     qPrintable(QStringLiteral("RSS grew by %1 MB for %2 MB").arg(rssAfter - rssBefore).arg(mb)));
        w->Connect();
    }

private:
    std::shared_ptr<FakeSerialDevices> devices_;
};

QTEST_MAIN(Flood)
#include "tst_flood.moc"
