/*
 * Shared test helpers: a pty whose master end plays the serial device, a fake device list,
 * recorders that take over the platform seams and the runtime's exception hook, window setup and
 * teardown, and waiting helpers. Most waits run the Qt event loop in short slices until a
 * deadline, so the program's timers and deferred deletions run between checks. ReadNow and
 * WriteAtRate wait without the event loop. TimedRun builds on ConnectedMain: it opens one, presses
 * the Timer button and reads the stop line that follows. The seam and device-source replacements
 * are process-wide; the SeamRecorder and ConnectedMain destructors reset them.
 */
#include "TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTest>

#include "about/About_Win.h"
#include "control/Window1.h"
#include "timed/Window2.h"
#include "toolkit/DesktopWindow.h"
#include "toolkit/Runtime.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

PtyDevice::PtyDevice()
{
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
        qFatal("openpty failed: %s", strerror(errno));
    slavePath_ = QString::fromLocal8Bit(name);
    // Raw mode also stops control bytes from being read as signals. The master is then made
    // non-blocking, which ReadAvailable's loop relies on to end once nothing is queued.
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyDevice::~PtyDevice()
{
    // Vanish sets master_ to -1, so a vanished device is not closed a second time here.
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
}

QByteArray PtyDevice::ReadAvailable()
{
    QByteArray out;
    if (master_ < 0)
        return out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        // On the non-blocking master an empty queue gives -1 with EAGAIN. That, end of file, or
        // any other error ends the drain.
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out;
}

QByteArray PtyDevice::Read(qsizetype count, int timeoutMs)
{
    QByteArray out;
    QDeadlineTimer deadline(timeoutMs);
    // Each pass drains the master, lets the program run for up to 5 ms, then waits up to 1 ms for
    // input. Because a drain takes everything queued, the result can be longer than count.
    while (out.size() < count && !deadline.hasExpired()) {
        out += ReadAvailable();
        if (out.size() >= count)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd p{master_, POLLIN, 0};
        ::poll(&p, 1, 1);
    }
    return out;
}

QByteArray PtyDevice::ReadFor(int ms)
{
    QByteArray out;
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        out += ReadAvailable();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd p{master_, POLLIN, 0};
        ::poll(&p, 1, 1);
    }
    // A final drain catches bytes written during the last event-loop slice.
    return out + ReadAvailable();
}

QByteArray PtyDevice::ReadNow(qsizetype count, int timeoutMs)
{
    QByteArray out;
    QDeadlineTimer deadline(timeoutMs);
    // Only poll waits here, 5 ms at a time. Like Read, the result can overshoot count.
    while (out.size() < count && !deadline.hasExpired()) {
        pollfd p{master_, POLLIN, 0};
        ::poll(&p, 1, 5);
        out += ReadAvailable();
    }
    return out;
}

void PtyDevice::Write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            // EAGAIN means the pty's buffer is full until the program reads the slave end, so the
            // event loop runs before retrying. Any other error aborts the test.
            if (errno == EAGAIN) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                continue;
            }
            qFatal("write to pty master failed: %s", strerror(errno));
        }
        done += n;
    }
}

void PtyDevice::Vanish()
{
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

std::shared_ptr<FakeSerialDevices> FakeSerialDevices::Install()
{
    // The registry and the caller share the object, so a test can change its devices after
    // installing it.
    auto s = std::make_shared<FakeSerialDevices>();
    SerialDevices::SetSource(s);
    return s;
}

SeamRecorder::SeamRecorder()
{
    Platform::Seams& s = Platform::seams();
    // Each seam records into events instead of acting. The lambdas capture this, so the destructor
    // resets the seams before the recorder goes away.
    s.messageBox = [this](const QString& t) { events.append(QStringLiteral("message:") + t); };
    s.beep = [this] { events.append(QStringLiteral("beep")); };
    s.showUrl = [this](const QUrl& u) { events.append(QStringLiteral("url:") + u.toString()); };
    // A default, invalid now falls through to the real clock.
    s.now = [this] { return now.isValid() ? now : QDateTime::currentDateTime(); };
}

SeamRecorder::~SeamRecorder()
{
    Platform::seams() = Platform::Seams{};
}

QStringList SeamRecorder::Messages() const
{
    QStringList out;
    for (const QString& e : events)
        if (e.startsWith(QLatin1String("message:")))
            out.append(e.mid(8));
    return out;
}

int SeamRecorder::Beeps() const
{
    return int(events.count(QStringLiteral("beep")));
}

Window1* NewMainWindow()
{
    Window1* w = Window1::Window1_();
    // Runs the device-list poll once by hand, so the list is filled without waiting for its timer.
    w->DeviceListUpdater_Action(w->DeviceListUpdater());
    return w;
}

QStringList PortListRows(Window1* w)
{
    QStringList rows;
    for (qint64 i = 0; i < w->DevicesPopupMenu()->RowCount(); ++i)
        rows.append(w->DevicesPopupMenu()->RowTextAt(i));
    return rows;
}

About_Win* LiveAbout()
{
    return qobject_cast<About_Win*>(DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("About_Win.About_Win")));
}

void CloseAllWindows()
{
    QList<QPointer<DesktopWindow>> closed;
    // At most three rounds, since closing one window can show another. The timed-run window is
    // closed first in each round.
    for (int round = 0; round < 3 && !DesktopWindow::LiveWindows().isEmpty(); ++round) {
        if (DesktopWindow* w2 = DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("Window2.Window2"))) {
            closed.append(w2);
            w2->Close();
        }
        const QList<DesktopWindow*> live = DesktopWindow::LiveWindows();
        for (DesktopWindow* w : live) {
            closed.append(w);
            w->Close();
        }
    }
    // Closed windows are deleted later, so deferred deletes are flushed on every poll until every
    // tracked pointer is null. The result is ignored after WaitFor's default 3 s.
    WaitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QPointer<DesktopWindow>& w : closed)
            if (w)
                return false;
        return true;
    });
}

bool CloseAndWait(DesktopWindow* w)
{
    QPointer<DesktopWindow> p(w);
    if (p)
        p->Close();
    return WaitFor([&] { return p.isNull(); }, 5000);
}

bool WaitFor(const std::function<bool()>& pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // pred is tested before the deadline, so with timeoutMs 0 it is still checked once.
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qSleep(1);
    }
    return true;
}

ConnectedMain::~ConnectedMain()
{
    CloseAllWindows();
    SerialDevices::SetSource(nullptr);
}

bool ConnectedMain::open()
{
    // The single fake device opens the pty's slave. If the list poll does not select it as row 0,
    // open returns false before connecting.
    devices->devices = {SerialDevice(QStringLiteral("ttyTEST0"), device.SlavePath())};
    w = NewMainWindow();
    if (w->DevicesPopupMenu()->SelectedRowIndex() != 0)
        return false;
    w->Connect();
    w->Welcome()->SetRunMode(Timer::RunModes::Off);
    // The button's caption turning to "Disconnect" is the sign that the connection succeeded.
    return w->ConnectButton()->Caption() == QLatin1String("Disconnect");
}

bool TimedRun::open()
{
    if (!link.open())
        return false;
    main = link.w;
    return switchToTimedRun();
}

bool TimedRun::switchToTimedRun()
{
    main->Button2()->Press();
    w = qobject_cast<Window2*>(DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("Window2.Window2")));
    // ReadNow keeps the program's timers from firing while the 12-byte stop line is read, so no
    // later output mixes into the comparison.
    return w && device.ReadNow(12) == QByteArray("<0,0,0,0,0>\n");
}

void TimedRun::tick()
{
    w->Timer1_Action(w->Timer1());
}

qint64 WriteAtRate(int fd, const QByteArray& data, double bytesPerSecond, const std::atomic<bool>& stop)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    qint64 sent = 0;
    while (sent < data.size() && !stop) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        // The bytes due grow with elapsed time: at 1000 bytes/s, 250 bytes are due after 0.25 s,
        // capped at the data's size. Each write sends at most 64 KiB of what is due.
        const qint64 due = std::min<qint64>(data.size(), qint64(elapsed * bytesPerSecond));
        if (sent >= due) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const ssize_t n = ::write(fd, data.constData() + sent, size_t(std::min<qint64>(due - sent, 65536)));
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    return sent;
}

double ResidentMb()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void UnhandledExceptions::Install()
{
    // The hook captures this, so the object must outlive any report the runtime makes through it.
    Runtime::SetUnhandledExceptionHook([this](const QString& cls, const QString& msg) { reports.append({cls, msg}); });
}

QString UnhandledExceptions::Text() const
{
    QStringList lines;
    for (const auto& [cls, msg] : reports)
        lines.append(cls + QStringLiteral(": ") + msg);
    return lines.join(QLatin1Char('\n'));
}

void setCountingClipboard(const QString& text)
{
    auto* data = new CountingMimeData;
    // A null text leaves the data with no formats. An empty but non-null text still adds a text
    // entry.
    if (!text.isNull())
        data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data);
    // The count restarts after setMimeData, so reads made while the data is being installed are
    // not counted.
    CountingMimeData::reads = 0;
}
