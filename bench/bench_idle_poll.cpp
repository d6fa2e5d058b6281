// What the main window costs while it sits disconnected and polls the serial
// device list every 250 ms, with the product's device source (QSerialPortInfo,
// kept and listed again only when /dev changes or every few seconds):
//   bench_idle_poll [seconds]     (default 60)
// Prints:
//   - CPU time of the whole process over the idle time, as % of one core;
//   - how often the list was read and how often it was really listed;
//   - the cost of one QSerialPortInfo::availablePorts() call and of one read
//     of the kept list;
//   - how soon after a change in /dev the list is read again (root only: a
//     scratch file is made in /dev and removed at once).
// Figures only; the exit status says nothing about them.

#include "app/Startup.h"
#include "control/Window1.h"
#include "toolkit/Serial.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QSerialPortInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {
QElapsedTimer clock_;

// A list read that takes longer than this walked the udev database; a read
// of the kept list takes microseconds.
constexpr qint64 kListingNs = 200'000;
constexpr int kPollMs = 250;

struct Read {
    qint64 at;        // ns since start
    qint64 duration;  // ns
};

// Times every read of the list the program makes through the product source.
class TimedSource : public SerialDeviceSource {
public:
    explicit TimedSource(std::shared_ptr<SerialDeviceSource> inner) : inner_(std::move(inner)) {}
    QList<SerialDevice> Devices() override
    {
        const qint64 t0 = clock_.nsecsElapsed();
        QList<SerialDevice> list = inner_->Devices();
        reads.push_back({t0, clock_.nsecsElapsed() - t0});
        return list;
    }
    std::vector<Read> reads;

private:
    std::shared_ptr<SerialDeviceSource> inner_;
};
// Owned by the device registry, which ends it with the application.
TimedSource* timed = nullptr;

double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

template <class T>
T median(std::vector<T> v)
{
    if (v.empty())
        return T{};
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void idleRun(double seconds)
{
    std::printf("idle: Window1 disconnected, product device source, platform %s\n",
                qPrintable(QGuiApplication::platformName()));
    std::printf("  devices listed: %lld (", (long long)SerialDevice::Count());
    for (const QSerialPortInfo& i : QSerialPortInfo::availablePorts())
        std::printf(" %s", qPrintable(i.portName()));
    std::printf(" )\n");
    std::fflush(stdout);

    spin(2000);  // past the start-up and the first preview fill
    const size_t firstRead = timed->reads.size();
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    spin(int(seconds * 1000));
    const double cpu = cpuSeconds() - cpu0;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;

    qint64 listings = 0, listingNs = 0;
    std::vector<qint64> cached;
    for (size_t i = firstRead; i < timed->reads.size(); ++i) {
        const Read& r = timed->reads[i];
        if (r.duration > kListingNs) {
            ++listings;
            listingNs += r.duration;
        } else {
            cached.push_back(r.duration);
        }
    }
    const size_t reads = timed->reads.size() - firstRead;
    std::printf("  over %.1f s: CPU %.3f s = %.2f %% of one core\n", elapsed, cpu, 100.0 * cpu / elapsed);
    std::printf("  list reads: %zu (%.1f/s); full listings among them: %lld, %.1f ms in all"
                " (%.2f %% of one core)\n",
                reads, double(reads) / elapsed, (long long)listings, double(listingNs) / 1e6,
                100.0 * double(listingNs) / 1e9 / elapsed);
    std::printf("  one read of the kept list: median %.1f us\n", double(median(cached)) / 1e3);
    std::fflush(stdout);
}

void listingCost()
{
    std::vector<qint64> ns;
    for (int i = 0; i < 100; ++i) {
        QElapsedTimer t;
        t.start();
        (void)QSerialPortInfo::availablePorts();
        ns.push_back(t.nsecsElapsed());
    }
    std::sort(ns.begin(), ns.end());
    std::printf("one QSerialPortInfo::availablePorts() call (100 calls): median %.2f ms, min %.2f ms, max %.2f ms;"
                " at one call per %d ms poll that would be %.2f %% of one core\n",
                double(ns[ns.size() / 2]) / 1e6, double(ns.front()) / 1e6, double(ns.back()) / 1e6, kPollMs,
                100.0 * double(ns[ns.size() / 2]) / 1e6 / kPollMs);
    std::fflush(stdout);
}

// How soon after a node appears in /dev the main window's poll lists again.
void devChange()
{
    std::printf("a device that appears:\n");
    if (::geteuid() != 0 || ::access("/dev", W_OK) != 0) {
        std::printf("  /dev change: skipped (needs root to make a scratch file in /dev)\n");
    } else {
        const QByteArray path = QByteArray("/dev/kelmora-bench-") + QByteArray::number(::getpid());
        std::vector<qint64> latencies;
        int missed = 0;
        for (int trial = 0; trial < 8; ++trial) {
            spin(int(QRandomGenerator::global()->bounded(kPollMs)));
            const qint64 t0 = clock_.nsecsElapsed();
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_EXCL, 0600);
            if (fd < 0) {
                std::printf("  /dev change: could not make %s: %s\n", path.constData(), std::strerror(errno));
                break;
            }
            ::close(fd);
            qint64 seen = -1;
            QElapsedTimer waited;
            waited.start();
            while (seen < 0 && waited.elapsed() < 2000) {
                spin(5);
                for (const Read& r : timed->reads)
                    if (r.at >= t0 && r.duration > kListingNs) {
                        seen = r.at + r.duration - t0;
                        break;
                    }
            }
            ::unlink(path.constData());
            if (seen < 0)
                ++missed;
            else
                latencies.push_back(seen);
            spin(1500);  // the second look after a change, then quiet
        }
        if (!latencies.empty()) {
            std::printf("  /dev change -> list read again by the main window's poll: median %.0f ms, max %.0f ms"
                        " over %zu changes (poll period %d ms)%s\n",
                        double(median(latencies)) / 1e6,
                        double(*std::max_element(latencies.begin(), latencies.end())) / 1e6, latencies.size(), kPollMs,
                        missed ? " -- some changes were never followed by a listing" : "");
        }
    }
    std::printf("  a real adapter showing in the list: not measurable here. QSerialPortInfo lists the tty\n"
                "  devices that sysfs/udev know of, not nodes in /dev: a node made with mknod never shows, and a\n"
                "  new tty device needs a kernel driver for plugged hardware, which this machine cannot get.\n");
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv)
{
    clock_.start();
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;

    StartupProbe probe;
    probe.stepRan = [](const QString& step) {
        // The product's source needs the application; wrap it before the
        // main window reads it for the first time.
        if (step == QLatin1String("_MakeDefaultView") && !timed) {
            auto source = std::make_shared<TimedSource>(SerialDevices::Source());
            timed = source.get();
            SerialDevices::SetSource(source);
        }
    };
    probe.afterLateStartup = [seconds] {
        QTimer::singleShot(0, [seconds] {
            idleRun(seconds);
            listingCost();
            devChange();
            QCoreApplication::quit();
        });
    };
    SetStartupProbe(&probe);
    int argc1 = 1;
    return wWinMain(argc1, argv);
}
