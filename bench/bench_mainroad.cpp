// Figures for the main road of the main window, printed, not judged:
//  (a) from the STOP key (Space on the focused Clear button of a connected
//      window) to the 12 stop bytes readable at the far end of a pty;
//  (b) one append of a 100-byte reply to a reply log of 0, 1 MB and 10 MB;
//  (c) the CPU the port-list poll costs while the window sits disconnected,
//      with the machine's own serial-port list, and one listing call.
//
// Run headless:  QT_QPA_PLATFORM=offscreen bench_mainroad [poll seconds]

#include "TestSupport.h"
#include "control/Window1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QSerialPortInfo>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Reads the CPU time used so far by the whole process, in all of its threads, as seconds. The
// difference between two calls gives the CPU cost of the span between them.
double cpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Takes the vector by value, so sorting it leaves the caller's samples in order; an empty set
// gives 0.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // Rounds to the nearest rank. With 1000 samples and p = 99 the index is 0.99 * 999 + 0.5 =
    // 989.51, which becomes 989; p = 0 gives the minimum and p = 100 the maximum. The min keeps a
    // p above 100 on the last element.
    const size_t i = std::min(v.size() - 1, size_t(p / 100.0 * double(v.size() - 1) + 0.5));
    return v[i];
}

// After closing every live window, flushes the deletions those closes have posted, so the next
// section starts without the previous section's windows.
void closeAllWindows()
{
    for (DesktopWindow* w : DesktopWindow::LiveWindows())
        w->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Runs a local event loop for ms milliseconds, so timers, polls and paints run in that time as
// they would in the live program; a plain sleep would run none of them.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// (a) ------------------------------------------------------------------
void stopKeyToFarEnd(int presses)
{
    // Whatever the recorder collects during this section is printed as unexpected at its end.
    SeamRecorder seams;
    PtyDevice device;
    auto devices = FakeSerialDevices::Install();
    // One fake device whose path is the pty's slave side, so the window's writes become readable
    // at the master side.
    devices->devices = {SerialDevice(QStringLiteral("ttyBENCH0"), device.SlavePath())};
    Window1* w = Window1::Window1_();
    // Runs one poll by hand so the popup gets its row and a selection before Connect reads the
    // selected row.
    w->DeviceListUpdater_Action(w->DeviceListUpdater());
    w->Connect();
    if (!w->SerialConnection1()->IsConnected()) {
        std::printf("(a) could not open the pty\n");
        return;
    }
    // Stops the Welcome timer and fires its action now instead, then reads its 12 greeting bytes,
    // so they are not counted as the first press's bytes.
    w->Welcome()->SetRunMode(Timer::RunModes::Off);
    w->Welcome_Action(w->Welcome());
    device.Read(12);
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w))
        std::printf("(a) the window did not become active\n");
    // Space reaches the window's key handler as a stop key; the focus starts on the Clear button.
    w->Button1()->setFocus();
    QCoreApplication::processEvents();

    const QByteArray stop("<0,0,0,0,0>\n");
    std::vector<double> us, handlerUs;
    us.reserve(size_t(presses));
    handlerUs.reserve(size_t(presses));
    int wrong = 0;
    for (int i = 0; i < presses; ++i) {
        // Each press goes to whatever has the focus now; the key handler's Timer2 puts the focus
        // back on Clear between presses.
        QWidget* target = QApplication::focusWidget();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QByteArray got;
        QElapsedTimer t;
        t.start();
        QApplication::sendEvent(target, &press);
        // Taken when sendEvent returns, so it covers the key handling up to and including the
        // write call.
        handlerUs.push_back(double(t.nsecsElapsed()) / 1000.0);
        // Busy-reads the pty for up to 2 s. Anything other than exactly the 12 stop bytes is
        // counted as wrong.
        while (got.size() < stop.size() && t.elapsed() < 2000)
            got += device.ReadAvailable();
        const qint64 ns = t.nsecsElapsed();
        if (got != stop)
            ++wrong;
        us.push_back(double(ns) / 1000.0);
        // The release goes to the same target as the press, so each press is matched by its
        // release.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(target, &release);
        // Lets timers queued by the press, such as the focus return, run before the next press.
        QCoreApplication::processEvents();
    }
    std::printf("(a) STOP key to 12 bytes at the far end, %d presses: median %.1f us, p99 %.1f us, "
                "min %.1f us, max %.1f us%s\n",
                presses, percentile(us, 50), percentile(us, 99), percentile(us, 0), percentile(us, 100),
                wrong ? qPrintable(QStringLiteral(" (%1 presses gave other bytes!)").arg(wrong)) : "");
    std::printf("    of which the key's handling up to the written line: median %.1f us, p99 %.1f us\n",
                percentile(handlerUs, 50), percentile(handlerUs, 99));
    if (!seams.events.isEmpty())
        std::printf("    unexpected: %s\n", qPrintable(seams.events.join(QLatin1Char('|'))));
    // The window is connected, so Connect disconnects it and closes the port.
    w->Connect();
    closeAllWindows();
}

// (b) ------------------------------------------------------------------
void appendCost(int appends)
{
    FakeSerialDevices::Install();
    Window1* w = Window1::Window1_();
    DesktopTextArea* log = w->TextArea1();
    // 98 'x' plus CR LF make 100 Latin-1 bytes, which become 100 QChars.
    QByteArray line(98, 'x');
    line += "\r\n";
    const QString reply = QString::fromLatin1(line);  // 100 bytes

    for (qsizetype mb : {0, 1, 10}) {
        // Fill the log with 100-byte lines, as a long session would, in
        // replies of 10 kB.
        log->SetText(QString());
        // The target is counted in characters. A block of 100 replies is 10,000 characters, so 10
        // MB takes 1000 block appends.
        const qsizetype target = mb * 1000 * 1000;
        QString block;
        for (int i = 0; i < 100; ++i)
            block += reply;
        for (qsizetype have = 0; have < target; have += block.size()) {
            log->AppendText(block);
            // Turns the event loop every 100 blocks (1,000,000 / 10,000) while the log fills.
            if (have % (1000 * 1000) == 0)
                QCoreApplication::processEvents();
        }
        // Lets the layout and painting of the filled log finish before the timed appends.
        runFor(100);
        const qsizetype before = log->Text().size();

        std::vector<double> alone, withPaint;
        for (int i = 0; i < appends; ++i) {
            QElapsedTimer t;
            t.start();
            log->AppendText(reply);
            alone.push_back(double(t.nsecsElapsed()) / 1e6);
            QCoreApplication::processEvents();  // layout and repaint of the view
            // Measured from the same start as alone, so this figure includes the append itself.
            withPaint.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        runFor(100);
        // The log must grow by appends * 100 characters; for 200 appends that is 20,000.
        const qsizetype grown = log->Text().size() - before;
        std::printf("(b) append of 100 bytes to a log of %.1f MB (median of %d): %.4f ms; "
                    "append and the event loop's turn after it: %.4f ms%s\n",
                    double(before) / 1e6, appends, percentile(alone, 50), percentile(withPaint, 50),
                    grown == qsizetype(appends) * reply.size()
                        ? ""
                        : qPrintable(QStringLiteral(" (the log grew by %1 characters!)").arg(grown)));
    }
    closeAllWindows();
}

// (c) ------------------------------------------------------------------
void pollCost(int seconds)
{
    SerialDevices::SetSource(nullptr);  // the machine's own list
    std::printf("(c) serial ports listed here: %lld\n", (long long)SerialDevice::Count());

    std::vector<double> wallMs, cpuMs;
    // Times 100 calls, each for wall time and for process CPU time; the medians are printed.
    for (int i = 0; i < 100; ++i) {
        QElapsedTimer t;
        const double c0 = cpuSeconds();
        t.start();
        const auto ports = QSerialPortInfo::availablePorts();
        wallMs.push_back(double(t.nsecsElapsed()) / 1e6);
        cpuMs.push_back((cpuSeconds() - c0) * 1000.0);
        Q_UNUSED(ports);
    }
    std::printf("(c) one QSerialPortInfo::availablePorts(): median %.3f ms wall, %.3f ms CPU (100 calls)\n",
                percentile(wallMs, 50), percentile(cpuMs, 50));

    Window1* w = Window1::Window1_();
    // Lets the new window fill its device list and paint before measuring.
    runFor(500);  // first fill, first paint
    // CPU over wall time gives the share of one core: 0.05 s of CPU over 10 s is 0.5 %. The poll
    // count printed is the updater's ticks since it started.
    auto measure = [&](const char* what) {
        QElapsedTimer t;
        const double c0 = cpuSeconds();
        t.start();
        runFor(seconds * 1000);
        const double cpu = cpuSeconds() - c0;
        const double wall = double(t.nsecsElapsed()) / 1e9;
        std::printf("(c) %s: %.3f s CPU over %.2f s = %.2f %% of a core (%lld polls)\n", what, cpu, wall,
                    100.0 * cpu / wall, (long long)w->DeviceListUpdater()->TicksSinceStart());
    };
    measure("window sitting disconnected, polling every 250 ms");
    // Stops the poll, and the same span is measured again as the baseline.
    w->DeviceListUpdater()->SetRunMode(Timer::RunModes::Off);
    measure("same window with the poll stopped (baseline)");
    closeAllWindows();
}

}  // namespace

int main(int argc, char** argv)
{
    // Falls back to offscreen when the variable is unset or empty.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Closing every window between sections must not make the application quit.
    QApplication::setQuitOnLastWindowClosed(false);
    // atoi gives 0 for text that is not a number, which max raises to 1; with no argument the
    // figure is 10 s.
    const int pollSeconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    // The sections run in the order (a), (b), (c); each one closes its windows before the next
    // starts.
    stopKeyToFarEnd(1000);
    appendCost(200);
    pollCost(pollSeconds);
    return 0;
}
