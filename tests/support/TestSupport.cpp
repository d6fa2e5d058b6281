#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyDevice::PtyDevice()
{
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
        qFatal("openpty failed: %s", strerror(errno));
    slavePath_ = QString::fromLocal8Bit(name);
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyDevice::~PtyDevice()
{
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
    return out + ReadAvailable();
}

void PtyDevice::Write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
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
    auto s = std::make_shared<FakeSerialDevices>();
    SerialDevices::SetSource(s);
    return s;
}

SeamRecorder::SeamRecorder()
{
    Platform::Seams& s = Platform::seams();
    s.messageBox = [this](const QString& t) { events.append(QStringLiteral("message:") + t); };
    s.beep = [this] { events.append(QStringLiteral("beep")); };
    s.showUrl = [this](const QUrl& u) { events.append(QStringLiteral("url:") + u.toString()); };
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

bool WaitFor(const std::function<bool()>& pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qSleep(1);
    }
    return true;
}
