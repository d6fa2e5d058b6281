// The main window's serial link against a real pseudo-terminal: the port
// list, opening and closing, the greeting, the reply log and the two failure
// reports.

#include "TestSupport.h"
#include "control/Module1.h"
#include "control/Window1.h"
#include "toolkit/Runtime.h"

#include <QSerialPort>
#include <QtTest>

#include <cstdarg>
#include <dlfcn.h>
#include <future>
#include <map>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {
const QByteArray kStopLine("<0,0,0,0,0>\n");
const QString kOpenFailed = QStringLiteral("The selected serial device could not be opened.");
const QString kReadError = QStringLiteral("An error occured while reading data from the device.");

QString beep()
{
    return QStringLiteral("beep");
}
QString message(const QString& text)
{
    return QStringLiteral("message:") + text;
}

// The Disconnected look: port closed, list polled, START/STOP/Timer off.
void verifyDisconnectedLook(Window1* w, const QString& caption)
{
    QCOMPARE(w->SerialConnection1()->IsConnected(), false);
    QCOMPARE(w->ConnectButton()->Caption(), caption);
    QVERIFY(w->DevicesPopupMenu()->isEnabled());
    QCOMPARE(w->DeviceListUpdater()->RunMode(), Timer::RunModes::Multiple);
    QVERIFY(!w->STARTButton()->isEnabled());
    QVERIFY(!w->STARTButton()->HasBackgroundColor());
    QVERIFY(!w->STOPButton()->isEnabled());
    QVERIFY(!w->STOPButton()->HasBackgroundColor());
    QVERIFY(!w->Button2()->isEnabled());
}

struct PollStep {
    QStringList devices;  // the machine's serial devices at this tick
    int operatorPick;     // row the operator chooses before the tick, -1: none
    QStringList rows;     // the port list after the tick
    int selected;         // its selected row after the tick
    bool connectEnabled;  // the Connect button after the tick
};
using PollSteps = QList<PollStep>;

struct Burst {
    QByteArray bytes;  // what the device sends
    QString log;       // the reply log afterwards
    int pending;       // bytes still held back afterwards
};
using Bursts = QList<Burst>;
}  // namespace

// ------------------------------------------------------------ modem lines

namespace {
// One request for a terminal's modem lines, as the kernel gets it: the path
// of the descriptor, the request (TIOCMBIS raises lines, TIOCMBIC lowers
// them, TIOCMSET sets them all) and the lines it names.
struct ModemLineCall {
    QString path;
    unsigned long request;
    int lines;
};
QList<ModemLineCall>* modemLineCalls = nullptr;  // recording while set

// Records every modem-line request this program makes while it lives.
struct ModemLineRecorder {
    QList<ModemLineCall> calls;
    ModemLineRecorder() { modemLineCalls = &calls; }
    ~ModemLineRecorder() { modemLineCalls = nullptr; }

    // The lines of the device at that path after the recorded requests,
    // starting from an opening, which raises DTR and RTS on a real port.
    QString linesAfterOpening(const QString& path) const
    {
        int lines = TIOCM_DTR | TIOCM_RTS;
        for (const ModemLineCall& call : calls) {
            if (call.path != path)
                continue;
            if (call.request == TIOCMBIS)
                lines |= call.lines;
            else if (call.request == TIOCMBIC)
                lines &= ~call.lines;
            else
                lines = call.lines;
        }
        return QStringLiteral("DTR %1, RTS %2")
            .arg(QLatin1String(lines & TIOCM_DTR ? "on" : "off"), QLatin1String(lines & TIOCM_RTS ? "on" : "off"));
    }
};
}  // namespace

// This program's ioctl stands in front of the C library's, so the tests see
// the very requests that the serial port makes on its descriptor. A
// pseudo-terminal has no modem lines and refuses them; a USB adapter would
// obey.
extern "C" int ioctl(int fd, unsigned long request, ...) __THROW
{
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (modemLineCalls && arg && (request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET)) {
        char path[256] = {};
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t n = ::readlink(link.constData(), path, sizeof path - 1);
        modemLineCalls->append({QString::fromLocal8Bit(path, n > 0 ? n : 0), request, *static_cast<int*>(arg)});
    }
    using Ioctl = int (*)(int, unsigned long, ...);
    static const auto next = reinterpret_cast<Ioctl>(::dlsym(RTLD_NEXT, "ioctl"));
    return next(fd, request, arg);
}

Q_DECLARE_METATYPE(PollSteps)
Q_DECLARE_METATYPE(Bursts)

class SerialLinkTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SeamRecorder> seams;
    std::unique_ptr<PtyDevice> device;
    std::shared_ptr<FakeSerialDevices> devices;
    UnhandledExceptions unhandled;
    QStringList handlersRun;

    // Opens the selected port; the greeting is taken off the line at once
    // so the test sees only what it causes itself.
    void connectAndGreet(Window1* w, PtyDevice& dev)
    {
        w->Connect();
        QVERIFY(w->SerialConnection1()->IsConnected());
        QCOMPARE(w->ConnectButton()->Caption(), QStringLiteral("Disconnect"));
        QCOMPARE(w->Welcome()->RunMode(), Timer::RunModes::Single);
        w->Welcome()->SetRunMode(Timer::RunModes::Off);
        w->Welcome_Action(w->Welcome());
        QCOMPARE(dev.Read(kStopLine.size()), kStopLine);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        unhandled.Install();
        Runtime::SetHandlerTrace([this](const char* method) { handlersRun.append(QString::fromLatin1(method)); });
    }

    void init()
    {
        seams = std::make_unique<SeamRecorder>();
        device = std::make_unique<PtyDevice>();
        devices = FakeSerialDevices::Install();
        devices->devices = {SerialDevice(QStringLiteral("ttyTEST0"), device->SlavePath())};
        unhandled.Clear();
        handlersRun.clear();
        Module1::RPM = Module1::ROT = Module1::PROT = Module1::PAUSE = Module1::RAMP = 0;
    }

    void cleanup()
    {
        CloseAllWindows();
        device.reset();
        seams.reset();
        QVERIFY2(unhandled.IsEmpty(), qPrintable(unhandled.Text()));
    }

    // -------------------------------------------------------- device list

    void deviceLookupOutsideTheListYieldsNone()
    {
        devices->devices = {SerialDevice(QStringLiteral("ttyA"), QStringLiteral("/dev/ttyA")),
                            SerialDevice(QStringLiteral("ttyB"), QStringLiteral("/dev/ttyB"))};
        QCOMPARE(SerialDevice::Count(), 2);
        QCOMPARE(SerialDevice::LastIndex(), 1);
        QCOMPARE(SerialDevice::At(1)->Name(), QStringLiteral("ttyB"));
        QCOMPARE(SerialDevice::At(1)->Location(), QStringLiteral("/dev/ttyB"));
        for (qint64 outside : {qint64(-1), qint64(2), qint64(-2), qint64(1000)})
            QVERIFY2(!SerialDevice::At(outside).has_value(), qPrintable(QString::number(outside)));
        devices->devices.clear();
        QCOMPARE(SerialDevice::Count(), 0);
        QVERIFY(!SerialDevice::At(0).has_value());

        // Opening with no device fails as an I/O failure.
        SerialConnection conn;
        conn.SetDevice(SerialDevice::At(-1));
        QVERIFY_THROWS_EXCEPTION(IOException, conn.Connect());
        QVERIFY(!conn.IsConnected());
    }

    void portListPoll_data()
    {
        QTest::addColumn<PollSteps>("steps");
        const QStringList none;
        const QStringList abc = {QStringLiteral("ttyA"), QStringLiteral("ttyB"), QStringLiteral("ttyC")};
        const QStringList ab = abc.mid(0, 2);
        const QStringList ac = {QStringLiteral("ttyA"), QStringLiteral("ttyC")};
        const QStringList ax = {QStringLiteral("ttyA"), QStringLiteral("ttyX")};
        const QStringList a = abc.mid(0, 1);

        QTest::newRow("no device: empty, nothing selected, button stays enabled")
            << PollSteps{{none, -1, none, -1, true}, {none, -1, none, -1, true}};
        QTest::newRow("three at start: last selected") << PollSteps{{abc, -1, abc, 2, true}};
        QTest::newRow("added: last selected over the operator's choice")
            << PollSteps{{ab, -1, ab, 1, true}, {ab, 0, ab, 0, true}, {abc, -1, abc, 2, true}};
        QTest::newRow("removed: first selected") << PollSteps{{abc, -1, abc, 2, true}, {ac, -1, ac, 0, true}};
        QTest::newRow("last removed: nothing selected, button disabled")
            << PollSteps{{ab, -1, ab, 1, true}, {a, -1, a, 0, true}, {none, -1, none, -1, false}};
        QTest::newRow("first appears after none: selected, button enabled again")
            << PollSteps{{a, -1, a, 0, true}, {none, -1, none, -1, false}, {a, -1, a, 0, true}};
        QTest::newRow("replaced between ticks: old name kept")
            << PollSteps{{ab, -1, ab, 1, true}, {ax, -1, ab, 1, true}};
        QTest::newRow("same count: the operator's choice stays")
            << PollSteps{{abc, -1, abc, 2, true}, {abc, 0, abc, 0, true}, {abc, -1, abc, 0, true}};
    }

    void portListPoll()
    {
        QFETCH(PollSteps, steps);
        devices->devices.clear();
        Window1* w = Window1::Window1_();
        // The ticks are the test's own here.
        w->DeviceListUpdater()->SetRunMode(Timer::RunModes::Off);
        QCOMPARE(w->DevicesPopupMenu()->RowCount(), 0);
        QVERIFY(w->ConnectButton()->isEnabled());

        int n = 0;
        for (const PollStep& s : steps) {
            const QString where = QStringLiteral("step %1").arg(n++);
            devices->devices.clear();
            for (const QString& name : s.devices)
                devices->devices.append(SerialDevice(name, QStringLiteral("/dev/") + name));
            if (s.operatorPick >= 0)
                w->DevicesPopupMenu()->setCurrentIndex(s.operatorPick);
            w->DeviceListUpdater_Action(w->DeviceListUpdater());

            const QStringList rows = PortListRows(w);
            QVERIFY2(rows == s.rows, qPrintable(where + QStringLiteral(": ") + rows.join(QLatin1Char(','))));
            QVERIFY2(w->DevicesPopupMenu()->SelectedRowIndex() == s.selected, qPrintable(where));
            QVERIFY2(w->ConnectButton()->isEnabled() == s.connectEnabled, qPrintable(where));
            QCOMPARE(w->ConnectButton()->Caption(), QStringLiteral("CONNECT"));
        }
    }

    void portListFilledAboutQuarterSecondAfterCreation()
    {
        PtyDevice b, c;
        devices->devices = {SerialDevice(QStringLiteral("ttyA"), device->SlavePath()),
                            SerialDevice(QStringLiteral("ttyB"), b.SlavePath()),
                            SerialDevice(QStringLiteral("ttyC"), c.SlavePath())};
        QElapsedTimer clock;
        clock.start();
        Window1* w = Window1::Window1_();
        QCOMPARE(w->DevicesPopupMenu()->RowCount(), 0);
        QVERIFY(WaitFor([&] { return w->DevicesPopupMenu()->RowCount() == 3; }, 3000));
        const qint64 ms = clock.elapsed();
        QVERIFY2(ms >= 240 && ms <= 1000, qPrintable(QString::number(ms)));
        QCOMPARE(w->DevicesPopupMenu()->RowTextAt(0), QStringLiteral("ttyA"));
        QCOMPARE(w->DevicesPopupMenu()->RowTextAt(2), QStringLiteral("ttyC"));
        QCOMPARE(w->DevicesPopupMenu()->SelectedRowIndex(), 2);
        QVERIFY(w->ConnectButton()->isEnabled());
    }

    void listNotPolledWhileConnected()
    {
        Window1* w = NewMainWindow();
        connectAndGreet(w, *device);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(w->DeviceListUpdater()->RunMode(), Timer::RunModes::Off);
        QVERIFY(!w->DevicesPopupMenu()->isEnabled());

        PtyDevice second;
        devices->devices.append(SerialDevice(QStringLiteral("ttyTEST1"), second.SlavePath()));
        QTest::qWait(700);  // several poll periods
        QCOMPARE(w->DevicesPopupMenu()->RowCount(), 1);

        w->Connect();
        QCOMPARE(w->DeviceListUpdater()->RunMode(), Timer::RunModes::Multiple);
        QVERIFY(WaitFor([&] { return w->DevicesPopupMenu()->RowCount() == 2; }, 2000));
        QCOMPARE(w->DevicesPopupMenu()->SelectedRowIndex(), 1);
    }

    // ------------------------------------------------------------ opening

    void openFailure_data()
    {
        QTest::addColumn<QString>("path");  // empty: no device listed at all
        QTest::addColumn<bool>("heldElsewhere");
        QTest::newRow("no device listed") << QString() << false;
        QTest::newRow("missing device") << QStringLiteral("/dev/kelmora-no-such-tty") << false;
        QTest::newRow("not a serial device") << QStringLiteral("/dev/null") << false;
        QTest::newRow("a directory") << QStringLiteral("/tmp") << false;
        QTest::newRow("port held by another program") << QString() << true;
    }

    void openFailure()
    {
        QFETCH(QString, path);
        QFETCH(bool, heldElsewhere);
        QSerialPort other;
        if (heldElsewhere) {
            other.setPortName(device->SlavePath());
            QVERIFY(other.open(QIODevice::ReadWrite));
            path = device->SlavePath();
        }
        devices->devices.clear();
        if (!path.isEmpty())
            devices->devices.append(SerialDevice(QStringLiteral("ttyBAD"), path));
        Window1* w = NewMainWindow();
        QVERIFY(w->ConnectButton()->isEnabled());

        w->ConnectButton()->Press();

        // The alert first, then the one message; Qt's own bookkeeping
        // signals of a failed opening show nothing.
        QCOMPARE(seams->events, QStringList({beep(), message(kOpenFailed)}));
        verifyDisconnectedLook(w, QStringLiteral("CONNECT"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(w->Welcome()->RunMode(), Timer::RunModes::Off);
        if (path.isEmpty())
            QVERIFY(!w->SerialConnection1()->Device().has_value());
        else
            QCOMPARE(w->SerialConnection1()->Device()->Location(), path);

        // Nothing was left half open: the operator can go on with a port
        // that works.
        other.close();
        devices->devices.append(SerialDevice(QStringLiteral("ttyTEST0"), device->SlavePath()));
        w->DeviceListUpdater_Action(w->DeviceListUpdater());
        QCOMPARE(w->DevicesPopupMenu()->RowTextAt(w->DevicesPopupMenu()->SelectedRowIndex()),
                 QStringLiteral("ttyTEST0"));
        seams->events.clear();
        connectAndGreet(w, *device);
        QVERIFY(seams->events.isEmpty());
        w->Connect();
    }

    void otherFailuresOfTheOpeningArePassedOn()
    {
        Window1* w = NewMainWindow();
        SerialSettings bad;
        bad.baud = BaudRate(99);  // no such rate
        w->SerialConnection1()->SetSettings(bad);

        QVERIFY_THROWS_EXCEPTION(UnsupportedOperationException, w->Connect());
        QVERIFY(seams->events.isEmpty());
        verifyDisconnectedLook(w, QStringLiteral("CONNECT"));

        // From the button, it reaches the report of unhandled exceptions.
        w->ConnectButton()->Press();
        QCOMPARE(unhandled.reports.size(), 1);
        QVERIFY2(unhandled.Text().startsWith(QLatin1String("UnsupportedOperationException")),
                 qPrintable(unhandled.Text()));
        QVERIFY(seams->events.isEmpty());
        unhandled.Clear();
    }

    void lineSettingsAppliedOnEveryOpening()
    {
        Window1* w = NewMainWindow();
        for (int round = 0; round < 2; ++round) {
            if (round == 1) {
                // Somebody else left the line at other settings meanwhile.
                termios t{};
                QCOMPARE(::tcgetattr(device->MasterFd(), &t), 0);
                ::cfsetispeed(&t, B115200);
                ::cfsetospeed(&t, B115200);
                t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
                t.c_iflag |= IXON | IXOFF;
                QCOMPARE(::tcsetattr(device->MasterFd(), TCSANOW, &t), 0);
            }
            connectAndGreet(w, *device);
            if (QTest::currentTestFailed())
                return;
            termios t{};
            QCOMPARE(::tcgetattr(device->MasterFd(), &t), 0);
            QCOMPARE(::cfgetospeed(&t), speed_t(B9600));
            QCOMPARE(::cfgetispeed(&t), speed_t(B9600));
            QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
            QCOMPARE(t.c_cflag & PARENB, tcflag_t(0));
            QCOMPARE(t.c_cflag & CSTOPB, tcflag_t(0));
            QCOMPARE(t.c_cflag & CRTSCTS, tcflag_t(0));
            QCOMPARE(t.c_iflag & (IXON | IXOFF), tcflag_t(0));
            // A pseudo-terminal refuses the DTR and RTS lines; that is not
            // the operator's business.
            QVERIFY2(seams->events.isEmpty(), qPrintable(seams->events.join(QLatin1Char('|'))));
            w->Connect();
            QCOMPARE(w->ConnectButton()->Caption(), QStringLiteral("Connect"));
        }
    }

    // The device list changes between the last poll and the operator's
    // Connect (the poll comes only every 250 ms): the device opened is the
    // one the selected row names, or none, with the open-failure report.
    void connectOpensTheDeviceShown_data()
    {
        QTest::addColumn<QStringList>("listed");  // at the last poll
        QTest::addColumn<int>("pick");            // the operator's row
        QTest::addColumn<QStringList>("now");     // at the Connect
        QTest::addColumn<QString>("opened");      // empty: none, open failure
        const QString u73 = QStringLiteral("ttyUSB73"), u74 = QStringLiteral("ttyUSB74"),
                      u75 = QStringLiteral("ttyUSB75"), u76 = QStringLiteral("ttyUSB76");
        const QStringList three = {u73, u74, u75};

        QTest::newRow("unchanged") << three << 1 << three << u74;
        QTest::newRow("removed before the selected row") << three << 1 << QStringList{u74, u75} << u74;
        QTest::newRow("removed after the selected row") << three << 1 << QStringList{u73, u74} << u74;
        QTest::newRow("selected device removed") << three << 1 << QStringList{u73, u75} << QString();
        QTest::newRow("only device removed") << QStringList{u74} << 0 << QStringList() << QString();
        QTest::newRow("added before the selected row") << QStringList{u74, u75} << 0 << three << u74;
        QTest::newRow("added after the selected row") << three << 1 << QStringList{u73, u74, u75, u76} << u74;
        QTest::newRow("selected device replaced by another") << three << 1 << QStringList{u73, u76, u75} << QString();
        QTest::newRow("listed in another order") << three << 0 << QStringList{u75, u74, u73} << u73;
    }

    void connectOpensTheDeviceShown()
    {
        QFETCH(QStringList, listed);
        QFETCH(int, pick);
        QFETCH(QStringList, now);
        QFETCH(QString, opened);
        // One pseudo-terminal per device name, so the test sees which one
        // was opened.
        std::map<QString, std::unique_ptr<PtyDevice>> ptys;
        auto listOf = [&](const QStringList& names) {
            QList<SerialDevice> out;
            for (const QString& name : names) {
                std::unique_ptr<PtyDevice>& pty = ptys[name];
                if (!pty)
                    pty = std::make_unique<PtyDevice>();
                out.append(SerialDevice(name, pty->SlavePath()));
            }
            return out;
        };
        devices->devices = listOf(listed);
        Window1* w = NewMainWindow();
        w->DevicesPopupMenu()->setCurrentIndex(pick);
        const QString shown = w->DevicesPopupMenu()->RowTextAt(pick);
        QCOMPARE(shown, listed[pick]);

        devices->devices = listOf(now);  // no poll in between
        w->Connect();

        QCOMPARE(w->DevicesPopupMenu()->RowTextAt(w->DevicesPopupMenu()->SelectedRowIndex()), shown);
        if (opened.isEmpty()) {
            QCOMPARE(seams->events, QStringList({beep(), message(kOpenFailed)}));
            verifyDisconnectedLook(w, QStringLiteral("CONNECT"));
        } else {
            QVERIFY(seams->events.isEmpty());
            QCOMPARE(w->ConnectButton()->Caption(), QStringLiteral("Disconnect"));
            QCOMPARE(w->SerialConnection1()->Device()->Name(), opened);
        }
        w->Welcome_Action(w->Welcome());
        for (const auto& [name, pty] : ptys)
            QVERIFY2(pty->ReadFor(name == opened ? 100 : 10) == (name == opened ? kStopLine : QByteArray()),
                     qPrintable(name));
        if (w->SerialConnection1()->IsConnected())
            w->Connect();
    }

    // ----------------------------------------------------------- greeting

    void greetingAboutOneSecondAfterConnecting()
    {
        Window1* w = NewMainWindow();
        w->Connect();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(w->SerialConnection1()->IsConnected());
        QCOMPARE(device->ReadFor(800), QByteArray());
        QCOMPARE(device->Read(kStopLine.size(), 3000), kStopLine);
        const qint64 ms = clock.elapsed();
        QVERIFY2(ms >= 950 && ms <= 1500, qPrintable(QString::number(ms)));
        QCOMPARE(w->Welcome()->RunMode(), Timer::RunModes::Off);
        QCOMPARE(device->ReadFor(100), QByteArray());  // once only
        w->Connect();
    }

    void greetingAfterQuickDisconnectGoesNowhere()
    {
        Window1* w = NewMainWindow();
        w->Connect();
        QVERIFY(w->SerialConnection1()->IsConnected());
        w->Connect();
        QCOMPARE(w->ConnectButton()->Caption(), QStringLiteral("Connect"));

        // The greeting is still written, 1 s after the connection, to the
        // closed port: it goes nowhere and nothing breaks.
        QVERIFY(WaitFor([&] { return handlersRun.contains(QLatin1String("Welcome_Action")); }, 3000));
        QCOMPARE(device->ReadFor(100), QByteArray());
        QVERIFY(!w->SerialConnection1()->IsConnected());
        QVERIFY(seams->events.isEmpty());

        // A later connection works and greets again.
        w->Connect();
        QVERIFY(w->SerialConnection1()->IsConnected());
        QCOMPARE(device->Read(kStopLine.size(), 3000), kStopLine);
        w->Connect();
    }

    // Connected, disconnected and connected again, 300 ms apart, on the
    // manual timer clock: the second connection gets its own greeting a
    // full second after it opened, and only that one; the first
    // connection's pending greeting must not stand in for it 400 ms early.
    void freshGreetingForEveryConnection()
    {
        ManualTimerClock clock;  // before the window: all its timers run on it
        Window1* w = NewMainWindow();
        w->Connect();
        QVERIFY(w->SerialConnection1()->IsConnected());
        clock.Advance(300);
        w->Connect();
        QVERIFY(!w->SerialConnection1()->IsConnected());
        clock.Advance(300);
        w->Connect();
        QVERIFY(w->SerialConnection1()->IsConnected());
        const qint64 openedAt = clock.Now();

        clock.AdvanceTo(openedAt + 999);
        QCOMPARE(device->ReadNow(1, 100), QByteArray());
        clock.Advance(1);
        QCOMPARE(device->ReadNow(kStopLine.size() + 1, 500), kStopLine);
        clock.Advance(5000);
        QCOMPARE(device->ReadNow(1, 100), QByteArray());
        QCOMPARE(handlersRun.count(QStringLiteral("Welcome_Action")), 1);
        QCOMPARE(w->Welcome()->RunMode(), Timer::RunModes::Off);
        w->Connect();
    }

    // ------------------------------------------------------------ replies

    void replies_data()
    {
        QTest::addColumn<Bursts>("bursts");
        QTest::newRow("a line and a half in one burst") << Bursts{{"OK 1\r\nPART", "OK 1\r\nPART", 0}};
        QTest::newRow("text without CR LF waits for a later burst")
            << Bursts{{"PART", "", 4}, {" more", "", 9}, {" rest\r\n", "PART more rest\r\n", 0}};
        QTest::newRow("CR alone releases nothing") << Bursts{{"abc\r", "", 4}, {"def\r", "", 8}};
        QTest::newRow("LF alone releases nothing") << Bursts{{"abc\n", "", 4}, {"\n\r", "", 6}};
        QTest::newRow("CR and LF split across two bursts") << Bursts{{"abc\r", "", 4}, {"\ndef", "abc\r\ndef", 0}};
        QTest::newRow("two lines, then one")
            << Bursts{{"A\r\nB\r\n", "A\r\nB\r\n", 0}, {"C\r\n", "A\r\nB\r\nC\r\n", 0}};
        QTest::newRow("markup is plain text") << Bursts{{"<b>x</b> &amp;\r\n", "<b>x</b> &amp;\r\n", 0}};
        QTest::newRow("bytes above 127 one to one")
            << Bursts{{"\xe9\xb0\x80\xff\r\n", QString::fromLatin1("\xe9\xb0\x80\xff\r\n"), 0}};
        QTest::newRow("NUL byte kept") << Bursts{{QByteArray("a\0b\r\n", 5), QString::fromLatin1("a\0b\r\n", 5), 0}};
        QTest::newRow("tab and stray CR kept") << Bursts{{"a\tb\rc\r\n", "a\tb\rc\r\n", 0}};
    }

    void replies()
    {
        QFETCH(Bursts, bursts);
        Window1* w = NewMainWindow();
        connectAndGreet(w, *device);
        if (QTest::currentTestFailed())
            return;
        SerialConnection* conn = w->SerialConnection1();
        int n = 0;
        for (const Burst& b : bursts) {
            device->Write(b.bytes);
            const bool ok =
                WaitFor([&] { return w->TextArea1()->Text() == b.log && conn->BytesAvailable() == b.pending; }, 3000);
            QVERIFY2(ok, qPrintable(QStringLiteral("burst %1: log \"%2\", %3 pending")
                                        .arg(n)
                                        .arg(w->TextArea1()->Text().toHtmlEscaped())
                                        .arg(conn->BytesAvailable())));
            ++n;
        }
        QVERIFY(seams->events.isEmpty());
        w->Connect();
    }

    void replyAppendsToWhatTheLogHolds()
    {
        Window1* w = NewMainWindow();
        connectAndGreet(w, *device);
        if (QTest::currentTestFailed())
            return;
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->TextArea1()->setFocus();
        QCOMPARE(QApplication::focusWidget(), w->TextArea1());

        // The operator has typed a note and put the cursor back at its start.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("note"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("two"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::ControlModifier);
        const QString before = w->TextArea1()->Text();
        QCOMPARE(before, QStringLiteral("note\ntwo"));

        device->Write("R1\r\n");
        QVERIFY(WaitFor([&] { return w->TextArea1()->Text() != before; }));
        QCOMPARE(w->TextArea1()->Text(), before + QStringLiteral("R1\r\n"));
        device->Write("R2 \xe4\r\n");
        QVERIFY(WaitFor([&] { return w->TextArea1()->Text().size() > before.size() + 4; }));
        QCOMPARE(w->TextArea1()->Text(), before + QStringLiteral("R1\r\n") + QString::fromLatin1("R2 \xe4\r\n"));
        w->Connect();
    }

    void clearThenReceive()
    {
        Window1* w = NewMainWindow();
        connectAndGreet(w, *device);
        if (QTest::currentTestFailed())
            return;
        device->Write("first\r\nhalf");
        QVERIFY(WaitFor([&] { return w->TextArea1()->Text() == QLatin1String("first\r\nhalf"); }));
        device->Write(" of it");
        QVERIFY(WaitFor([&] { return w->SerialConnection1()->BytesAvailable() == 6; }));

        w->Button1()->Press();  // Clear
        QCOMPARE(w->TextArea1()->Text(), QString());
        QCOMPARE(w->SerialConnection1()->BytesAvailable(), 6);

        device->Write(" done\r\n");
        QVERIFY(WaitFor([&] { return !w->TextArea1()->Text().isEmpty(); }));
        QCOMPARE(w->TextArea1()->Text(), QStringLiteral(" of it done\r\n"));
        w->Connect();
    }

    // ----------------------------------------------------------- failures

    void errorEventWhileConnected()
    {
        Window1* w = NewMainWindow();
        connectAndGreet(w, *device);
        if (QTest::currentTestFailed())
            return;
        Q_EMIT w->SerialConnection1()->Error(IOException(QStringLiteral("line noise")));
        QCOMPARE(seams->events, QStringList({beep(), message(kReadError)}));
        // Nothing is closed; the link goes on and Disconnect works.
        QVERIFY(w->SerialConnection1()->IsConnected());
        QCOMPARE(w->ConnectButton()->Caption(), QStringLiteral("Disconnect"));
        w->STOP();
        QCOMPARE(device->Read(kStopLine.size()), kStopLine);
        w->Connect();
        verifyDisconnectedLook(w, QStringLiteral("Connect"));
        QCOMPARE(seams->events.size(), 2);
    }

    // The adapter is unplugged: one report, the port closed underneath and
    // the window in its disconnected look, so nothing more is shown as sent.
    // The same adapter plugged in again gets nothing until the operator
    // connects, then the greeting.
    void unpluggedAdapter_data()
    {
        QTest::addColumn<bool>("running");
        QTest::newRow("while Connected") << false;
        QTest::newRow("while Running") << true;
    }

    void unpluggedAdapter()
    {
        QFETCH(bool, running);
        Window1* w = NewMainWindow();
        connectAndGreet(w, *device);
        if (QTest::currentTestFailed())
            return;
        if (running) {
            w->START();
            QCOMPARE(device->Read(12), kStopLine);
        }

        device->Vanish();
        devices->devices.clear();
        QVERIFY(WaitFor([&] { return !seams->events.isEmpty(); }, 3000));
        QTest::qWait(300);
        // Reported once, and the flood of errors stopped: the port was
        // closed underneath.
        QCOMPARE(seams->events, QStringList({beep(), message(kReadError)}));
        verifyDisconnectedLook(w, QStringLiteral("Connect"));
        QCOMPARE(w->STARTButton()->Caption(), running ? QStringLiteral("Update") : QStringLiteral("START"));
        QVERIFY(WaitFor([&] { return w->DevicesPopupMenu()->RowCount() == 0; }, 2000));
        QVERIFY(!w->ConnectButton()->isEnabled());

        // Plugged in again: a new line under the same name.
        PtyDevice replugged;
        devices->devices = {SerialDevice(QStringLiteral("ttyTEST0"), replugged.SlavePath())};
        QVERIFY(WaitFor([&] { return w->DevicesPopupMenu()->RowCount() == 1; }, 2000));
        QVERIFY(w->ConnectButton()->isEnabled());
        for (const char* key : {" ", "s", "d"})
            QVERIFY(w->Event_KeyDown(QString::fromLatin1(key)));
        w->Welcome_Action(w->Welcome());
        QCOMPARE(replugged.ReadFor(600), QByteArray());
        QVERIFY(!w->SerialConnection1()->IsConnected());

        // One "a" opens it again, and the greeting follows a second later.
        QVERIFY(w->Event_KeyDown(QStringLiteral("a")));
        QCOMPARE(w->ConnectButton()->Caption(), QStringLiteral("Disconnect"));
        QCOMPARE(replugged.ReadFor(800), QByteArray());
        QCOMPARE(replugged.Read(kStopLine.size(), 3000), kStopLine);
        QCOMPARE(replugged.ReadFor(200), QByteArray());
        w->START();
        QCOMPARE(replugged.Read(12), kStopLine);
        QCOMPARE(seams->events.size(), 2);
        w->Connect();
    }

    void writeOnClosedPortIsDropped()
    {
        Window1* w = NewMainWindow();
        for (int round = 0; round < 2; ++round) {
            if (round == 1) {  // and after a disconnection
                connectAndGreet(w, *device);
                w->Connect();
            }
            w->START();
            w->STOP();
            w->Welcome_Action(w->Welcome());
            QVERIFY(!w->SerialConnection1()->IsConnected());
            QCOMPARE(device->ReadFor(100), QByteArray());
            QVERIFY(seams->events.isEmpty());
        }
        // The port opens only by Connect, and then works as ever.
        connectAndGreet(w, *device);
        w->Connect();
    }

    void closingLosesNothingWrittenBeforeIt_data()
    {
        QTest::addColumn<bool>("closeWindow");  // else disconnect
        QTest::addColumn<int>("startLines");
        QTest::newRow("STOP then Disconnect") << false << 0;
        QTest::newRow("STOP then window closed") << true << 0;
        QTest::newRow("many lines then Disconnect") << false << 200;
        QTest::newRow("many lines then window closed") << true << 200;
        // -1: lines until the operating system refuses more (the far end
        // stalls and the pty buffer is full) and a good deal waits with us.
        QTest::newRow("full buffer, STOP then Disconnect") << false << -1;
        QTest::newRow("full buffer, STOP then window closed") << true << -1;
    }

    void closingLosesNothingWrittenBeforeIt()
    {
        QFETCH(bool, closeWindow);
        QFETCH(int, startLines);
        Module1::RPM = 250;
        Module1::ROT = 10;
        Module1::PAUSE = 1000;
        Module1::RAMP = 5;
        Window1* w = NewMainWindow();
        connectAndGreet(w, *device);
        if (QTest::currentTestFailed())
            return;
        SerialConnection* conn = w->SerialConnection1();
        const bool fill = startLines < 0;
        QByteArray expected;
        for (int i = 0; fill ? conn->IsConnected() && conn->BytesQueued() < 64 * 1024 && i < 20000 : i < startLines;
             ++i) {
            w->START();
            expected += "<250,10,0,1000,5>\n";
        }
        w->STOP();
        expected += kStopLine;
        std::future<QByteArray> drained;
        if (fill) {
            // A full buffer is no error: the port stays open, the bytes wait.
            QVERIFY(conn->IsConnected());
            QVERIFY(conn->BytesQueued() > kStopLine.size());
            // The far end starts draining only once the closing has begun.
            drained = std::async(std::launch::async, [&] {
                QThread::msleep(20);
                return device->ReadNow(expected.size(), 5000);
            });
        }
        if (closeWindow)
            w->Close();
        else
            w->Connect();
        QVERIFY(!conn->IsConnected());
        const QByteArray received = fill ? drained.get() : device->Read(expected.size(), 3000);
        QCOMPARE(received.size(), expected.size());
        QVERIFY(received == expected);
        QCOMPARE(device->ReadFor(50), QByteArray());
        QVERIFY(seams->events.isEmpty());
    }

    // DTR and RTS stay off on every opening: a board that resets on DTR
    // must not reboot when the operator connects. Opening a serial device
    // raises both lines, so each opening must lower them on the port.
    void modemLinesStayOffOnEveryConnect()
    {
        const QString bothOff = QStringLiteral("DTR off, RTS off");
        ModemLineRecorder lines;
        Window1* w = NewMainWindow();

        w->ConnectButton()->Press();
        QVERIFY(w->SerialConnection1()->IsConnected());
        QCOMPARE(lines.linesAfterOpening(device->SlavePath()), bothOff);
        lines.calls.clear();
        w->Connect();  // closing asks for nothing
        QCOMPARE(lines.calls.size(), 0);

        QVERIFY(w->Event_KeyDown(QStringLiteral("a")));
        QCOMPARE(lines.linesAfterOpening(device->SlavePath()), bothOff);

        // After a lost adapter, plugged in again.
        device->Vanish();
        QVERIFY(WaitFor([&] { return !seams->events.isEmpty(); }, 3000));
        PtyDevice replugged;
        devices->devices = {SerialDevice(QStringLiteral("ttyTEST0"), replugged.SlavePath())};
        lines.calls.clear();
        w->Connect();
        QVERIFY(w->SerialConnection1()->IsConnected());
        QCOMPARE(lines.linesAfterOpening(replugged.SlavePath()), bothOff);
        w->Connect();
    }
};

QTEST_MAIN(SerialLinkTest)
#include "tst_serial_link.moc"
