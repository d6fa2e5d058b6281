// What the main window's shortcut keys and its Clear and Timer buttons do:
// which command each key sends and how the window looks afterwards, the
// focus timer that moves the focus to Clear, Clear emptying the reply log,
// and Timer stopping the device before it switches to the timed-run window.
// (How a key travels from the focused control to the window is tested
// elsewhere; here the window's key handler is called with the key text.)

#include "TestSupport.h"
#include "control/Module1.h"
#include "control/Window1.h"
#include "timed/Module2.h"
#include "timed/Window2.h"
#include "toolkit/Timer.h"

#include <QElapsedTimer>
#include <QtTest>

#include <poll.h>

namespace {

const QByteArray kStopLine("<0,0,0,0,0>\n");

// The connected main window, also running: START sent and read off the line.
struct RunningMain : ConnectedMain {
    bool openRunning()
    {
        if (!open())
            return false;
        w->START();
        const QByteArray motion("<120,3,1,500,10>\n");
        return device.ReadNow(motion.size()) == motion;
    }

    // Running, the window active and the keyboard focus in the RPM field.
    bool openRunningWithFocusInRpm()
    {
        if (!openRunning())
            return false;
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w))
            return false;
        w->RPMFLD()->setFocus();
        return WaitFor([&] { return QApplication::focusWidget() == w->RPMFLD(); });
    }
};

}  // namespace

class Window1Keys : public QObject {
    Q_OBJECT

    UnhandledExceptions unhandled_;
    QStringList trace_;

private Q_SLOTS:
    void initTestCase()
    {
        unhandled_.Install();
        Runtime::SetHandlerTrace([this](const char* method) { trace_.append(QString::fromLatin1(method)); });
    }

    void init()
    {
        Module1::RPM = 120;
        Module1::ROT = 3;
        Module1::PROT = 1;
        Module1::PAUSE = 500;
        Module1::RAMP = 10;
        Module2::HR1 = Module2::HR2 = Module2::MIN1 = Module2::MIN2 = Module2::SEC1 = Module2::SEC2 = 0;
        unhandled_.Clear();
        trace_.clear();
    }

    void cleanup()
    {
        CloseAllWindows();
        QVERIFY2(unhandled_.IsEmpty(), qPrintable(unhandled_.Text()));
    }

    // Every key from the running state: what reaches the device, the look
    // of the window afterwards, whether the key counts as handled and
    // whether the focus timer was started.
    // clang-format off
    void keysWhileRunning_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("connectCaption");
        QTest::addColumn<QString>("startCaption");
        QTest::addColumn<bool>("stopEnabled");

        const QByteArray motion("<120,3,1,500,10>\n");
        const QString connected = QStringLiteral("Disconnect");
        // a and A disconnect: no stop line, and START keeps "Update".
        QTest::newRow("a disconnects") << "a" << true << QByteArray() << "Connect" << "Update" << false;
        QTest::newRow("A disconnects") << "A" << true << QByteArray() << "Connect" << "Update" << false;
        QTest::newRow("s updates") << "s" << true << motion << connected << "Update" << true;
        QTest::newRow("S updates") << "S" << true << motion << connected << "Update" << true;
        QTest::newRow("d stops") << "d" << true << kStopLine << connected << "START" << false;
        QTest::newRow("D stops") << "D" << true << kStopLine << connected << "START" << false;
        QTest::newRow("space stops") << " " << true << kStopLine << connected << "START" << false;
        // Only the first byte counts.
        QTest::newRow("sd acts as s") << "sd" << true << motion << connected << "Update" << true;
        QTest::newRow("x") << "x" << false << QByteArray() << connected << "Update" << true;
        QTest::newRow("q") << "q" << false << QByteArray() << connected << "Update" << true;
        QTest::newRow("digit 1") << "1" << false << QByteArray() << connected << "Update" << true;
        QTest::newRow("Z") << "Z" << false << QByteArray() << connected << "Update" << true;
        QTest::newRow("Return") << "\r" << false << QByteArray() << connected << "Update" << true;
        QTest::newRow("Escape") << "\x1b" << false << QByteArray() << connected << "Update" << true;
        QTest::newRow("Ctrl+D") << "\x04" << false << QByteArray() << connected << "Update" << true;
        QTest::newRow("e acute") << QStringLiteral("\u00e9") << false << QByteArray() << connected << "Update" << true;
        QTest::newRow("Cyrillic de") << QStringLiteral("\u0434") << false << QByteArray() << connected << "Update"
                                     << true;
        QTest::newRow("empty") << "" << false << QByteArray() << connected << "Update" << true;
    }
    // clang-format on

    void keysWhileRunning()
    {
        QFETCH(QString, key);
        QFETCH(bool, handled);
        QFETCH(QByteArray, sent);
        QFETCH(QString, connectCaption);
        QFETCH(QString, startCaption);
        QFETCH(bool, stopEnabled);

        RunningMain main;
        QVERIFY(main.openRunning());
        Window1* w = main.w;
        QCOMPARE(w->Timer2()->RunMode(), Timer::RunModes::Off);

        QCOMPARE(w->Event_KeyDown(key), handled);

        QCOMPARE(main.device.ReadNow(sent.size() + 1, sent.isEmpty() ? 150 : 500), sent);
        QCOMPARE(w->ConnectButton()->Caption(), connectCaption);
        QCOMPARE(w->STARTButton()->Caption(), startCaption);
        QCOMPARE(w->STOPButton()->isEnabled(), stopEnabled);
        QCOMPARE(w->STOPButton()->HasBackgroundColor(), stopEnabled);
        QCOMPARE(w->Timer2()->RunMode(), handled ? Timer::RunModes::Single : Timer::RunModes::Off);
        QVERIFY(main.seams.events.isEmpty());
    }

    // "a" calls Connect itself, so it opens the port even while the Connect
    // button is disabled; "A" goes through the button's own handler.
    void connectKeysTakeDifferentRoads()
    {
        RunningMain main;
        main.devices->devices = {SerialDevice(QStringLiteral("ttyTEST0"), main.device.SlavePath())};
        Window1* w = Window1::Window1_();
        main.w = w;
        w->DeviceListUpdater_Action(w->DeviceListUpdater());
        QCOMPARE(w->DevicesPopupMenu()->SelectedRowIndex(), 0);

        w->ConnectButton()->setEnabled(false);
        trace_.clear();
        QVERIFY(w->Event_KeyDown(QStringLiteral("a")));
        QCOMPARE(w->ConnectButton()->Caption(), QStringLiteral("Disconnect"));
        QVERIFY(w->SerialConnection1()->IsConnected());
        QVERIFY(!trace_.contains(QStringLiteral("ConnectButton_Pressed")));
        QCOMPARE(w->Timer2()->RunMode(), Timer::RunModes::Single);

        w->ConnectButton()->setEnabled(true);
        trace_.clear();
        QVERIFY(w->Event_KeyDown(QStringLiteral("A")));
        QCOMPARE(trace_, QStringList{QStringLiteral("ConnectButton_Pressed")});
        QCOMPARE(w->ConnectButton()->Caption(), QStringLiteral("Connect"));
        QVERIFY(!w->SerialConnection1()->IsConnected());
        QVERIFY(main.seams.events.isEmpty());
    }

    // With no port in the list the Connect button is disabled; "a" still
    // tries to connect and reports the failure, "A" is handled whatever the
    // disabled button does with the press.
    void connectKeysWithNoPort()
    {
        RunningMain main;
        main.devices->devices = {SerialDevice(QStringLiteral("ttyTEST0"), main.device.SlavePath())};
        Window1* w = Window1::Window1_();
        main.w = w;
        w->DeviceListUpdater_Action(w->DeviceListUpdater());
        main.devices->devices.clear();
        w->DeviceListUpdater_Action(w->DeviceListUpdater());
        QCOMPARE(w->DevicesPopupMenu()->SelectedRowIndex(), -1);
        QVERIFY(!w->ConnectButton()->isEnabled());

        QVERIFY(w->Event_KeyDown(QStringLiteral("a")));
        QCOMPARE(main.seams.events,
                 QStringList({QStringLiteral("beep"),
                              QStringLiteral("message:The selected serial device could not be opened.")}));
        QCOMPARE(w->ConnectButton()->Caption(), QStringLiteral("CONNECT"));

        QVERIFY(w->Event_KeyDown(QStringLiteral("A")));
        QCOMPARE(w->Timer2()->RunMode(), Timer::RunModes::Single);
        QVERIFY(!w->SerialConnection1()->IsConnected());
    }

    // Without a connection the start and stop keys write to a closed port:
    // nothing goes out, nothing fails, the look changes all the same.
    void startAndStopKeysWhileDisconnected()
    {
        SeamRecorder seams;
        auto devices = FakeSerialDevices::Install();
        Window1* w = Window1::Window1_();

        QVERIFY(w->Event_KeyDown(QStringLiteral("S")));
        QCOMPARE(w->STARTButton()->Caption(), QStringLiteral("Update"));
        QVERIFY(w->STOPButton()->isEnabled());
        QVERIFY(w->Event_KeyDown(QStringLiteral(" ")));
        QCOMPARE(w->STARTButton()->Caption(), QStringLiteral("START"));
        QVERIFY(!w->STOPButton()->isEnabled());
        QVERIFY(seams.events.isEmpty());
        CloseAllWindows();
        SerialDevices::SetSource(nullptr);
    }

    // Which actions start the focus timer.
    void focusTimerStarters_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("starts");
        QTest::newRow("key s") << "key s" << true;
        QTest::newRow("key space") << "key space" << true;
        QTest::newRow("key x") << "key x" << false;
        QTest::newRow("START button") << "START button" << true;
        QTest::newRow("STOP button") << "STOP button" << false;
        QTest::newRow("Clear button") << "Clear button" << false;
    }

    void focusTimerStarters()
    {
        QFETCH(QString, action);
        QFETCH(bool, starts);
        RunningMain main;
        QVERIFY(main.openRunning());
        Window1* w = main.w;
        if (action == QLatin1String("key s"))
            w->Event_KeyDown(QStringLiteral("s"));
        else if (action == QLatin1String("key space"))
            w->Event_KeyDown(QStringLiteral(" "));
        else if (action == QLatin1String("key x"))
            w->Event_KeyDown(QStringLiteral("x"));
        else if (action == QLatin1String("START button"))
            w->STARTButton()->Press();
        else if (action == QLatin1String("STOP button"))
            w->STOPButton()->Press();
        else
            w->Button1()->Press();
        QCOMPARE(w->Timer2()->RunMode(), starts ? Timer::RunModes::Single : Timer::RunModes::Off);
    }

    // 250 ms after a handled key the Clear button has the focus, once.
    void focusMovesToClearAfterAKey()
    {
        RunningMain main;
        QVERIFY(main.openRunningWithFocusInRpm());
        Window1* w = main.w;

        QElapsedTimer clock;
        clock.start();
        QVERIFY(w->Event_KeyDown(QStringLiteral(" ")));
        QCOMPARE(QApplication::focusWidget(), w->RPMFLD());
        QVERIFY(WaitFor([&] { return QApplication::focusWidget() == w->Button1(); }, 5000));
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(elapsed >= 240, qPrintable(QString::number(elapsed)));
        QCOMPARE(w->Timer2()->RunMode(), Timer::RunModes::Off);

        // The timer is single: the focus is not taken back a second time.
        w->RPMFLD()->setFocus();
        QTest::qWait(500);
        QCOMPARE(QApplication::focusWidget(), w->RPMFLD());
    }

    // Keys in a row: the focus moves 250 ms after the last of them, not
    // after the first (on the manual timer clock, to the millisecond).
    void focusMovesAfterTheLastKey()
    {
        ManualTimerClock clock;  // before the window: all its timers run on it
        RunningMain main;
        QVERIFY(main.openRunningWithFocusInRpm());
        Window1* w = main.w;

        const qint64 first = clock.Now();
        QVERIFY(w->Event_KeyDown(QStringLiteral("s")));
        clock.Advance(200);
        QVERIFY(w->Event_KeyDown(QStringLiteral(" ")));
        clock.AdvanceTo(first + 449);
        QCOMPARE(QApplication::focusWidget(), w->RPMFLD());
        clock.Advance(1);
        QCOMPARE(QApplication::focusWidget(), w->Button1());
        QCOMPARE(w->Timer2()->RunMode(), Timer::RunModes::Off);
    }

    // Clear empties the reply log and nothing else: nothing is sent, and
    // bytes still waiting for their CR LF show with the next reception.
    void clearEmptiesOnlyTheLog()
    {
        RunningMain main;
        QVERIFY(main.open());
        Window1* w = main.w;
        main.device.Write("OK 1\r\n");
        QVERIFY(WaitFor([&] { return w->TextArea1()->Text() == QLatin1String("OK 1\r\n"); }));
        main.device.Write("PART");
        QVERIFY(WaitFor([&] { return w->SerialConnection1()->BytesAvailable() == 4; }));

        w->Button1()->Press();
        QCOMPARE(w->TextArea1()->Text(), QString());
        QCOMPARE(w->SerialConnection1()->BytesAvailable(), qsizetype(4));
        QCOMPARE(main.device.ReadNow(1, 150), QByteArray());
        QCOMPARE(w->ConnectButton()->Caption(), QStringLiteral("Disconnect"));
        QCOMPARE(w->Timer2()->RunMode(), Timer::RunModes::Off);

        main.device.Write(" 2\r\n");
        QVERIFY(WaitFor([&] { return !w->TextArea1()->Text().isEmpty(); }));
        QCOMPARE(w->TextArea1()->Text(), QStringLiteral("PART 2\r\n"));
    }

    // Timer while running: the stop line is at the device before the main
    // window hides; then the timed-run window shows the run values and the
    // main window waits, hidden and connected, in its connected look.
    void timerButtonStopsThenSwitches()
    {
        RunningMain main;
        QVERIFY(main.openRunning());
        Window1* w = main.w;

        QByteArray atHide;
        bool hid = false;
        struct HideWatch : QObject {
            std::function<void()> onHide;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Hide)
                    onHide();
                return false;
            }
        } watch;
        watch.onHide = [&] {
            if (!hid) {
                hid = true;
                atHide = main.device.ReadNow(12, 1000);
            }
        };
        w->installEventFilter(&watch);

        w->Button2()->Press();
        w->removeEventFilter(&watch);

        QVERIFY(hid);
        QCOMPARE(atHide, kStopLine);
        QCOMPARE(main.device.ReadNow(1, 150), QByteArray());

        QVERIFY(!w->isVisible());
        QCOMPARE(DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("Window1.Window1")), w);
        QVERIFY(w->SerialConnection1()->IsConnected());
        QCOMPARE(w->ConnectButton()->Caption(), QStringLiteral("Disconnect"));
        QCOMPARE(w->STARTButton()->Caption(), QStringLiteral("START"));
        QVERIFY(w->STARTButton()->isEnabled());
        QVERIFY(!w->STOPButton()->isEnabled());
        QVERIFY(w->Button2()->isEnabled());

        Window2* w2 =
            qobject_cast<Window2*>(DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("Window2.Window2")));
        QVERIFY(w2);
        QVERIFY(w2->isVisible());
        QVERIFY(!w2->isModal());
        QCOMPARE(w2->RPM_FLD()->Text(), QStringLiteral("120"));
        QCOMPARE(w2->ROT_FLD()->Text(), QStringLiteral("3"));
        QCOMPARE(w2->PROT_FLD()->Text(), QStringLiteral("1"));
        QCOMPARE(w2->PAUSE_FLD()->Text(), QStringLiteral("500"));
        QCOMPARE(w2->RAMP_FLD()->Text(), QStringLiteral("10"));
        QCOMPARE(Window2::Window2_(), w2);
    }
};

QTEST_MAIN(Window1Keys)
#include "tst_window1_keys.moc"
