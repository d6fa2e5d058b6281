// The serial link over many connections and after an unplugged adapter:
// nothing is left behind (file descriptors, Qt's lock file), an unplug gives
// exactly one error message and leaves the process idle, and the operator
// can disconnect and go on with another device.

#include "TestSupport.h"
#include "control/Module1.h"
#include "control/Window1.h"
#include "timed/Module2.h"
#include "timed/Window2.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <algorithm>

#include <ctime>

namespace {
const QString kReadError = QStringLiteral("An error occured while reading data from the device.");

int openFileDescriptors()
{
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

// Qt's lock file for a port: /var/lock/LCK..pts_3 for /dev/pts/3.
QString lockFileOf(const QString& slavePath)
{
    QString name = slavePath;
    name.remove(0, int(qstrlen("/dev/")));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("/var/lock/LCK..") + name;
}

double rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble();
    return 0;
}

double processCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// CPU time the whole process spends while its event loop runs for `ms`.
double cpuMsOnce(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    const double before = processCpuMs();
    loop.exec();
    return processCpuMs() - before;
}

// The same, as the smaller figure of two such spans one after the other. A
// loop that keeps the process busy shows in both; a stall of the machine
// (a virtual machine's stolen time counts as the process's CPU time, tens of
// milliseconds at once under load) seldom hits both.
double cpuMsWhileEventLoopRuns(int ms)
{
    const double first = cpuMsOnce(ms);
    return std::min(first, cpuMsOnce(ms));
}

}  // namespace

class Soak : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { unhandled_.Install(); }

    void init()
    {
        Module1::Reset();
        Module2::ClearDigits();
        unhandled_.Clear();
        devices_ = FakeSerialDevices::Install();
    }

    void cleanup()
    {
        CloseAllWindows();
        SerialDevices::SetSource(nullptr);
        QVERIFY2(unhandled_.IsEmpty(), qPrintable(unhandled_.Text()));
    }

    // 1000 openings and closings of one port: every one succeeds, no file
    // descriptor and no lock file outlives them, and the link still works
    // afterwards. (Leaks of memory show in the sanitizer build.)
    void connectDisconnectCycles()
    {
        SeamRecorder seams;
        PtyDevice device;
        devices_->devices = {SerialDevice(QStringLiteral("ttySOAK0"), device.SlavePath())};
        Window1* w = Window1::Window1_();
        QVERIFY(WaitFor([&] { return w->DevicesPopupMenu()->RowCount() == 1; }));
        const QString lock = lockFileOf(device.SlavePath());

        // One cycle first, so that whatever Qt sets up once is there before
        // the count.
        w->Connect();
        QVERIFY2(QFileInfo::exists(lock), qPrintable(lock + QStringLiteral(" is not where Qt keeps its lock")));
        w->Connect();
        QVERIFY(!QFileInfo::exists(lock));
        QCoreApplication::processEvents();
        const int fdsBefore = openFileDescriptors();
        const double rssBefore = rssKb();

        const int cycles = 1000;
        for (int i = 0; i < cycles; ++i) {
            w->Connect();
            if (w->ConnectButton()->Caption() != QLatin1String("Disconnect"))
                QFAIL(qPrintable(
                    QStringLiteral("opening %1 failed: %2").arg(i).arg(seams.events.join(QLatin1Char(',')))));
            w->Connect();
            if (w->ConnectButton()->Caption() != QLatin1String("Connect"))
                QFAIL(qPrintable(QStringLiteral("closing %1 failed").arg(i)));
            QCoreApplication::processEvents();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const int fdsAfter = openFileDescriptors();
        const double rssAfter = rssKb();
        qInfo("%d cycles: %d file descriptors before, %d after; RSS %.0f KB before, %.0f KB after", cycles, fdsBefore,
              fdsAfter, rssBefore, rssAfter);
        QCOMPARE(fdsAfter, fdsBefore);
        QVERIFY2(!QFileInfo::exists(lock), qPrintable(lock + QStringLiteral(" remains")));
        QVERIFY(seams.events.isEmpty());

        // The link still works: greeting out, reply in.
        device.ReadAvailable();
        w->Connect();
        QCOMPARE(device.Read(12, 3000), QByteArray("<0,0,0,0,0>\n"));
        device.Write("READY\r\n");
        QVERIFY(WaitFor([&] { return w->TextArea1()->Text() == QLatin1String("READY\r\n"); }));
        w->Connect();
        QVERIFY(!QFileInfo::exists(lock));
        QCOMPARE(openFileDescriptors(), fdsBefore);
        QVERIFY(seams.events.isEmpty());
    }

    // The adapter is unplugged while the device runs: one alert and one
    // message, then the process is idle; the window shows itself
    // disconnected, and the adapter plugged in again connects and talks.
    void unplugWhileRunning()
    {
        SeamRecorder seams;
        auto first = std::make_unique<PtyDevice>();
        devices_->devices = {SerialDevice(QStringLiteral("ttySOAK0"), first->SlavePath())};
        Window1* w = Window1::Window1_();
        QVERIFY(WaitFor([&] { return w->DevicesPopupMenu()->RowCount() == 1; }));
        w->Connect();
        QCOMPARE(first->Read(12, 3000), QByteArray("<0,0,0,0,0>\n"));
        Module1::RPM = 100;
        Module1::ROT = 5;
        w->START();
        QCOMPARE(first->Read(14), QByteArray("<100,5,0,0,0>\n"));
        QVERIFY(w->STOPButton()->isEnabled());
        const QString lock = lockFileOf(first->SlavePath());

        first->Vanish();
        QVERIFY(WaitFor([&] { return !seams.Messages().isEmpty(); }));
        const double cpuMs = cpuMsWhileEventLoopRuns(2000);
        qInfo("CPU over 2 s after the unplug: %.1f ms (%.2f %% of a core)", cpuMs, cpuMs / 20.0);
        QVERIFY2(cpuMs < 100.0, qPrintable(QStringLiteral("%1 ms of CPU in 2 s").arg(cpuMs)));
        QCOMPARE(seams.Messages(), QStringList{kReadError});
        QCOMPARE(seams.Beeps(), 1);
        QVERIFY(!QFileInfo::exists(lock));

        verifyDisconnectAndNewDevice(w, seams);
    }

    // The same while the timed-run window counts down: the countdown goes on
    // to its end and logs its stop as not sent, without a second message,
    // and the main window takes the adapter again afterwards.
    void unplugDuringTimedRun()
    {
        SeamRecorder seams;
        auto first = std::make_unique<PtyDevice>();
        devices_->devices = {SerialDevice(QStringLiteral("ttySOAK0"), first->SlavePath())};
        Window1* w = Window1::Window1_();
        QVERIFY(WaitFor([&] { return w->DevicesPopupMenu()->RowCount() == 1; }));
        w->Connect();
        QCOMPARE(first->Read(12, 3000), QByteArray("<0,0,0,0,0>\n"));

        Module1::RPM = 250;
        Module1::ROT = 10;
        Module2::SEC1 = 1;  // 00:00:10
        w->Button2()->Press();
        QCOMPARE(first->Read(12), QByteArray("<0,0,0,0,0>\n"));
        Window2* t = Window2::Window2_();
        QVERIFY(t->isVisible());
        QVERIFY(!w->isVisible());
        t->START_BTN()->Press();
        QCOMPARE(first->Read(14), QByteArray("<250,10,0,0,0>"));
        QCOMPARE(t->Timer1()->RunMode(), Timer::RunModes::Multiple);

        first->Vanish();
        QVERIFY(WaitFor([&] { return !seams.Messages().isEmpty(); }));
        // Real ticks go on meanwhile.
        const double cpuMs = cpuMsWhileEventLoopRuns(2000);
        qInfo("CPU over 2 s after the unplug, countdown running: %.1f ms (%.2f %% of a core)", cpuMs, cpuMs / 20.0);
        QVERIFY2(cpuMs < 100.0, qPrintable(QStringLiteral("%1 ms of CPU in 2 s").arg(cpuMs)));
        QCOMPARE(Module2::SEC1, qint64(0));  // it counted: 00:00:09 or less

        // The rest of the countdown, driven: the last tick stops the run.
        for (int i = 0; i < 20 && t->Timer1()->RunMode() != Timer::RunModes::Off; ++i)
            t->Timer1_Action(t->Timer1());
        QCOMPARE(t->Timer1()->RunMode(), Timer::RunModes::Off);
        QVERIFY(t->TextArea1()->Text().contains(QLatin1String("Stop: <0,0,0,0,0>")));
        QVERIFY(t->TextArea1()->Text().endsWith(QLatin1String(" (not sent: no connection)\n")));
        QVERIFY(!t->STOP_BTN()->isEnabled());
        QCOMPARE(seams.Messages(), QStringList{kReadError});
        QCOMPARE(seams.Beeps(), 1);

        t->EXIT_BTN()->Press();
        QVERIFY(WaitFor([&] { return w->isVisible(); }));
        verifyDisconnectAndNewDevice(w, seams);
    }

private:
    // The window has taken its disconnected look by itself; the adapter
    // plugged in again (a new line under the same name) connects and talks.
    void verifyDisconnectAndNewDevice(Window1* w, SeamRecorder& seams)
    {
        QCOMPARE(w->ConnectButton()->Caption(), QStringLiteral("Connect"));
        QVERIFY(w->DevicesPopupMenu()->isEnabled());
        QVERIFY(!w->STOPButton()->isEnabled());
        QVERIFY(!w->Button2()->isEnabled());

        PtyDevice second;
        devices_->devices = {SerialDevice(QStringLiteral("ttySOAK0"), second.SlavePath())};
        w->Connect();
        QCOMPARE(w->ConnectButton()->Caption(), QStringLiteral("Disconnect"));
        QCOMPARE(second.Read(12, 3000), QByteArray("<0,0,0,0,0>\n"));
        const QString before = w->TextArea1()->Text();
        second.Write("OK 2\r\n");
        QVERIFY(WaitFor([&] { return w->TextArea1()->Text() == before + QLatin1String("OK 2\r\n"); }));
        w->Connect();
        QVERIFY(!QFileInfo::exists(lockFileOf(second.SlavePath())));
        QCOMPARE(seams.Messages(), QStringList{kReadError});
        QCOMPARE(seams.Beeps(), 1);
    }

    std::shared_ptr<FakeSerialDevices> devices_;
    UnhandledExceptions unhandled_;
};

QTEST_MAIN(Soak)
#include "tst_soak.moc"
