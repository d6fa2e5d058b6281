// START and STOP and the states of the main window (Disconnected, Connected,
// Running), checked at the far end of a real pseudo-terminal and on the
// controls that make up each state.

#include "TestSupport.h"
#include "control/Module1.h"
#include "control/Window1.h"

#include <QtTest>

#include <poll.h>

namespace {
// The line that STOP writes; its five fields follow the order of kSetupMotion below (RPM, ROT,
// PROT, PAUSE, RAMP), so "<600,0,3,0,0>" at linesCarryTheValuesOfTheirMoment is RPM 600 and PROT 3
// with the rest 0.
const QByteArray kStopLine("<0,0,0,0,0>\n");

// Reads at the far end without running the event loop: a line the program
// wrote is on the line when the operation returns, not on a later turn of
// the loop (the emergency stop must not wait).
QByteArray readWithoutEventLoop(PtyDevice& device, qsizetype count, int timeoutMs = 2000)
{
    // Bytes from ReadAvailable accumulate until count arrive or the timeout passes; a count of 0
    // skips the loop and returns at once, so rows that expect nothing written rely on the later
    // ReadFor(50) to catch stray bytes.
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (out.size() < count && clock.elapsed() < timeoutMs) {
        out += device.ReadAvailable();
        if (out.size() < count) {
            // poll waits up to 5 ms for the master side to become readable, which blocks on the
            // descriptor itself instead of dispatching Qt events.
            pollfd p{device.MasterFd(), POLLIN, 0};
            ::poll(&p, 1, 5);
        }
    }
    return out;
}

// What the window shows; the state is nothing but this.
struct Look {
    QString connectCaption;
    bool portOpen;
    bool listEnabled;
    bool listPolled;
    QString startCaption;
    bool startEnabled;
    bool startFace;
    bool stopEnabled;
    bool stopFace;
    bool timerButtonEnabled;

    bool operator==(const Look&) const = default;
};

Look lookOf(Window1* w)
{
    // Aggregate initialisation: the order here must match the field order of Look, or values land
    // in the wrong fields without any compile error.
    return {w->ConnectButton()->Caption(),
            w->SerialConnection1()->IsConnected(),
            w->DevicesPopupMenu()->isEnabled(),
            w->DeviceListUpdater()->RunMode() == Timer::RunModes::Multiple,
            w->STARTButton()->Caption(),
            w->STARTButton()->isEnabled(),
            w->STARTButton()->HasBackgroundColor(),
            w->STOPButton()->isEnabled(),
            w->STOPButton()->HasBackgroundColor(),
            w->Button2()->isEnabled()};
}

QString describe(const Look& l)
{
    auto b = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    // The first arg call fills %1 to %9 from its nine strings and the chained arg fills %10.
    return QStringLiteral("connect \"%1\" port %2 list %3 polled %4 | START \"%5\" enabled %6 face %7 | "
                          "STOP enabled %8 face %9 | Timer %10")
        .arg(l.connectCaption, b(l.portOpen), b(l.listEnabled), b(l.listPolled), l.startCaption, b(l.startEnabled),
             b(l.startFace), b(l.stopEnabled), b(l.stopFace))
        .arg(b(l.timerButtonEnabled));
}

// clang-format off
//                                  caption       port   list   polled START     en     face   STOP en face  Timer
const Look kFresh                 {"CONNECT",    false, true,  true,  "START",  false, false, false, false, false};
// START by key while disconnected already turns the caption to "Update" and lights STOP, yet START
// itself stays disabled.
const Look kFreshStartedByKey     {"CONNECT",    false, true,  true,  "Update", false, false, true,  true,  false};
const Look kConnected             {"Disconnect", true,  false, false, "START",  true,  true,  false, false, true};
const Look kRunning               {"Disconnect", true,  false, false, "Update", true,  true,  true,  true,  true};
// After a disconnect the caption reads "Connect", unlike the fresh "CONNECT", so the two
// disconnected looks differ only in that caption.
const Look kDisconnected          {"Connect",    false, true,  true,  "START",  false, false, false, false, false};
const Look kDisconnectedRunning   {"Connect",    false, true,  true,  "Update", false, false, false, false, false};
const Look kDisconnectedStartKey  {"Connect",    false, true,  true,  "Update", false, false, true,  true,  false};
// Reconnecting keeps the "Update" caption from the earlier run but leaves STOP disabled and unlit,
// as in kConnected.
const Look kReconnectedAfterRun   {"Disconnect", true,  false, false, "Update", true,  true,  false, false, true};
// clang-format on

enum class Before { Fresh, FreshStartedByKey, Connected, Running, DisconnectedFromRunning, ReconnectedAfterRun };
enum class Op { Connect, StartButton, StopButton, StartKey, StopKey };

// The values a START of the setup sends, and those in force at the operation.
const QByteArray kSetupMotion("<250,10,0,1000,5>\n");
// RPM 321 is the value stateTable sets just before the operation, so a line carrying 250 would
// show values left from the START made while reaching the state.
const QByteArray kMotion("<321,10,0,1000,5>\n");
}  // namespace

// Registering these types is what lets addColumn and QFETCH carry them through the data table.
Q_DECLARE_METATYPE(Look)
Q_DECLARE_METATYPE(Before)
Q_DECLARE_METATYPE(Op)

class StartStopTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SeamRecorder> seams;
    std::unique_ptr<PtyDevice> device;
    std::shared_ptr<FakeSerialDevices> devices;
    UnhandledExceptions unhandled;

    // Any QVERIFY or QCOMPARE failing here returns only from this helper, so callers must test
    // currentTestFailed before going on. Running the Welcome action directly writes the stop line
    // once; reading it off keeps the pty empty for the next check.
    void connectAndGreet(Window1* w)
    {
        w->Connect();
        QVERIFY(w->SerialConnection1()->IsConnected());
        w->Welcome()->SetRunMode(Timer::RunModes::Off);
        w->Welcome_Action(w->Welcome());
        QCOMPARE(device->Read(kStopLine.size()), kStopLine);
    }

    // The setup line is read only while the port is open; the disconnected rows expect START to
    // write nothing.
    void start(Window1* w)
    {
        w->START();
        if (w->SerialConnection1()->IsConnected())
            QCOMPARE(device->Read(kSetupMotion.size()), kSetupMotion);
    }

    // Connect toggles the port, so the second Connect in the last two cases disconnects, and
    // ReconnectedAfterRun greets again to consume the new stop line.
    void bringTo(Window1* w, Before state)
    {
        switch (state) {
        case Before::Fresh:
            break;
        case Before::FreshStartedByKey:
            start(w);
            break;
        case Before::Connected:
            connectAndGreet(w);
            break;
        case Before::Running:
            connectAndGreet(w);
            start(w);
            break;
        case Before::DisconnectedFromRunning:
            connectAndGreet(w);
            start(w);
            w->Connect();
            break;
        case Before::ReconnectedAfterRun:
            connectAndGreet(w);
            start(w);
            w->Connect();
            connectAndGreet(w);
            break;
        }
    }

    // The operator presses a key; it goes where the keyboard focus is.
    void key(Window1* w, char k)
    {
        // The key goes to the focused widget, which stateTable sets to Button1; 's' acts as START
        // and space as STOP in the table rows.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->Button1()));
        if (k == ' ')
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        else
            QTest::keyClick(QApplication::focusWidget(), k);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Tests close windows between cases; without this the application would quit when the last
        // one closes.
        QApplication::setQuitOnLastWindowClosed(false);
        unhandled.Install();
    }

    void init()
    {
        // Each test gets a fresh pty and a fake device list whose single entry points at the pty's
        // slave side.
        seams = std::make_unique<SeamRecorder>();
        device = std::make_unique<PtyDevice>();
        devices = FakeSerialDevices::Install();
        devices->devices = {SerialDevice(QStringLiteral("ttyTEST0"), device->SlavePath())};
        unhandled.Clear();
        // The Module1 values persist across tests and are changed by them, so they are reset to
        // the setup values that kSetupMotion spells out.
        Module1::RPM = 250;
        Module1::ROT = 10;
        Module1::PROT = 0;
        Module1::PAUSE = 1000;
        Module1::RAMP = 5;
    }

    void cleanup()
    {
        CloseAllWindows();
        device.reset();
        seams.reset();
        // Fails the test when any exception reached the unhandled handler during it, with the
        // collected text as message.
        QVERIFY2(unhandled.IsEmpty(), qPrintable(unhandled.Text()));
    }

    void stateTable_data()
    {
        QTest::addColumn<Before>("before");
        QTest::addColumn<Look>("lookBefore");
        QTest::addColumn<Op>("op");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<Look>("lookAfter");
        QTest::addColumn<bool>("focusTimerArmed");

        // An empty array means the operation must write nothing at all.
        const QByteArray none;
        auto row = [](const char* name, Before b, Look lb, Op op, QByteArray written, Look la, bool focus) {
            QTest::newRow(name) << b << lb << op << written << la << focus;
        };
        using B = Before;
        row("Disconnected, Connect", B::Fresh, kFresh, Op::Connect, none, kConnected, false);
        row("Disconnected, START button (disabled)", B::Fresh, kFresh, Op::StartButton, none, kFresh, false);
        row("Disconnected, STOP button (disabled)", B::Fresh, kFresh, Op::StopButton, none, kFresh, false);
        // Keys act even when the buttons are disabled: START by key while disconnected changes the
        // look and writes nothing.
        row("Disconnected, START key", B::Fresh, kFresh, Op::StartKey, none, kFreshStartedByKey, true);
        row("Disconnected, STOP key", B::Fresh, kFresh, Op::StopKey, none, kFresh, true);
        row("Disconnected after START key, STOP button", B::FreshStartedByKey, kFreshStartedByKey, Op::StopButton, none,
            kFresh, false);
        row("Disconnected after START key, STOP key", B::FreshStartedByKey, kFreshStartedByKey, Op::StopKey, none,
            kFresh, true);
        row("Disconnected after START key, Connect", B::FreshStartedByKey, kFreshStartedByKey, Op::Connect, none,
            kRunning, false);

        row("Connected, Connect", B::Connected, kConnected, Op::Connect, none, kDisconnected, false);
        row("Connected, START button", B::Connected, kConnected, Op::StartButton, kMotion, kRunning, true);
        row("Connected, STOP button (disabled)", B::Connected, kConnected, Op::StopButton, none, kConnected, false);
        row("Connected, START key", B::Connected, kConnected, Op::StartKey, kMotion, kRunning, true);
        // The STOP key writes the stop line even though the STOP button is disabled, and the look
        // stays Connected.
        row("Connected, STOP key", B::Connected, kConnected, Op::StopKey, kStopLine, kConnected, true);

        // Disconnecting while running sends no stop line, and START keeps its "Update" caption.
        row("Running, Connect (no stop line)", B::Running, kRunning, Op::Connect, none, kDisconnectedRunning, false);
        row("Running, Update button", B::Running, kRunning, Op::StartButton, kMotion, kRunning, true);
        // Of the operations that act, only the STOP button leaves the focus timer unarmed; every
        // key row and every acting START press arms it.
        row("Running, STOP button", B::Running, kRunning, Op::StopButton, kStopLine, kConnected, false);
        row("Running, START key", B::Running, kRunning, Op::StartKey, kMotion, kRunning, true);
        row("Running, STOP key", B::Running, kRunning, Op::StopKey, kStopLine, kConnected, true);

        row("Disconnected from Running, Connect", B::DisconnectedFromRunning, kDisconnectedRunning, Op::Connect, none,
            kReconnectedAfterRun, false);
        row("Disconnected from Running, START button (disabled)", B::DisconnectedFromRunning, kDisconnectedRunning,
            Op::StartButton, none, kDisconnectedRunning, false);
        row("Disconnected from Running, START key", B::DisconnectedFromRunning, kDisconnectedRunning, Op::StartKey,
            none, kDisconnectedStartKey, true);
        row("Disconnected from Running, STOP key", B::DisconnectedFromRunning, kDisconnectedRunning, Op::StopKey, none,
            kDisconnected, true);

        row("Reconnected after Running, Update button", B::ReconnectedAfterRun, kReconnectedAfterRun, Op::StartButton,
            kMotion, kRunning, true);
        row("Reconnected after Running, STOP key", B::ReconnectedAfterRun, kReconnectedAfterRun, Op::StopKey, kStopLine,
            kConnected, true);
        row("Reconnected after Running, STOP button (disabled)", B::ReconnectedAfterRun, kReconnectedAfterRun,
            Op::StopButton, none, kReconnectedAfterRun, false);
        row("Reconnected after Running, Connect", B::ReconnectedAfterRun, kReconnectedAfterRun, Op::Connect, none,
            kDisconnectedRunning, false);
    }

    void stateTable()
    {
        QFETCH(Before, before);
        QFETCH(Look, lookBefore);
        QFETCH(Op, op);
        QFETCH(QByteArray, written);
        QFETCH(Look, lookAfter);
        QFETCH(bool, focusTimerArmed);

        Window1* w = NewMainWindow();
        w->activateWindow();
        // The window must be active so that key clicks reach its focus widget.
        QVERIFY(QTest::qWaitForWindowActive(w));
        bringTo(w, before);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(lookOf(w) == lookBefore, qPrintable(describe(lookOf(w))));
        // Nothing may remain on the line from reaching the state before the operation is measured.
        QCOMPARE(device->ReadFor(20), QByteArray());
        // Switching Timer2 off here means a Single run mode afterwards can only come from the
        // operation.
        w->Timer2()->SetRunMode(Timer::RunModes::Off);
        w->Button1()->setFocus();

        // The values of this moment, not those of an earlier START.
        Module1::RPM = 321;

        switch (op) {
        case Op::Connect:
            w->Connect();
            break;
        case Op::StartButton:
            w->STARTButton()->Press();
            break;
        case Op::StopButton:
            w->STOPButton()->Press();
            break;
        case Op::StartKey:
            key(w, 's');
            break;
        case Op::StopKey:
            key(w, ' ');
            break;
        }

        QCOMPARE(readWithoutEventLoop(*device, written.size()), written);
        QVERIFY2(lookOf(w) == lookAfter, qPrintable(describe(lookOf(w))));
        QCOMPARE(w->Timer2()->RunMode() == Timer::RunModes::Single, focusTimerArmed);
        // A Connect that opens the port schedules the greeting as a single Welcome run.
        if (op == Op::Connect && lookAfter.portOpen)
            QCOMPARE(w->Welcome()->RunMode(), Timer::RunModes::Single);
        QVERIFY(seams->events.isEmpty());

        // Still nothing but the one line, also after a while.
        w->Welcome()->SetRunMode(Timer::RunModes::Off);
        QCOMPARE(device->ReadFor(50), QByteArray());
        // Disconnects at the end so the port is closed before cleanup closes the windows.
        if (w->SerialConnection1()->IsConnected())
            w->Connect();
    }

    void linesCarryTheValuesOfTheirMoment()
    {
        // All five values start at 0 so the first START line equals kStopLine.
        Module1::RPM = Module1::ROT = Module1::PROT = Module1::PAUSE = Module1::RAMP = 0;
        Window1* w = NewMainWindow();
        connectAndGreet(w);
        if (QTest::currentTestFailed())
            return;

        // With every value at 0, START sends the very bytes of STOP.
        w->START();
        QCOMPARE(device->Read(kStopLine.size()), kStopLine);
        QCOMPARE(w->STARTButton()->Caption(), QStringLiteral("Update"));

        // A change while running goes nowhere until the next START.
        w->RPMSlider()->SetValue(600);
        w->PROTFLD()->SetText(QStringLiteral("3"));
        QCOMPARE(Module1::RPM, 600);
        QCOMPARE(Module1::PROT, 3);
        w->Timer1_Action(w->Timer1());
        QCOMPARE(device->ReadFor(100), QByteArray());

        // START twice without a change: two identical lines.
        w->START();
        w->START();
        // RPM 600 and PROT 3 from the changes above, the other three still 0.
        const QByteArray twice("<600,0,3,0,0>\n<600,0,3,0,0>\n");
        QCOMPARE(device->Read(twice.size()), twice);
        QCOMPARE(w->STARTButton()->Caption(), QStringLiteral("Update"));
        QVERIFY(w->STOPButton()->isEnabled());

        // STOP twice: the second one writes again and changes no button.
        w->STOP();
        w->STOP();
        QCOMPARE(device->Read(2 * kStopLine.size()), kStopLine + kStopLine);
        // A double STOP lands in kConnected, the same look as a single one.
        QVERIFY2(lookOf(w) == kConnected, qPrintable(describe(lookOf(w))));
        w->Connect();
    }
};

// QTEST_MAIN creates the widget application the windows need and runs each private slot, with init
// and cleanup around every test.
QTEST_MAIN(StartStopTest)
#include "tst_start_stop.moc"
