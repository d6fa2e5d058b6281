/*
 * Drives Window1 through a whole session with a pseudo-terminal listed as the only serial device:
 * connect, start a run, stop it, receive a reply, then disconnect. After each step it checks the
 * bytes written to the device or the window's state.
 */
#include "TestSupport.h"
#include "control/Module1.h"
#include "control/Window1.h"

#include <QtTest>

class MainRoadSmoke : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void connectGreetStartStopReply()
    {
        SeamRecorder seams;
        PtyDevice device;
        auto devices = FakeSerialDevices::Install();
        devices->devices = {SerialDevice(QStringLiteral("ttyTEST0"), device.SlavePath())};
        Window1* w = Window1::Window1_();
        // The device list fills asynchronously, so Connect waits until the popup holds the one
        // listed device.
        QVERIFY(WaitFor([&] { return w->DevicesPopupMenu()->RowCount() == 1; }));
        w->Connect();
        QCOMPARE(w->ConnectButton()->Caption(), QStringLiteral("Disconnect"));
        // Connecting first writes the all-zero frame: 12 bytes with the newline, within 2000 ms.
        QCOMPARE(device.Read(12, 2000), QByteArray("<0,0,0,0,0>\n"));
        Module1::RPM = 250;
        Module1::ROT = 10;
        Module1::PAUSE = 1000;
        Module1::RAMP = 5;
        w->START();
        // START writes a frame built from the four Module1 values set just above.
        QCOMPARE(device.Read(18), QByteArray::fromHex("3C3235302C31302C302C313030302C353E0A"));
        w->STOP();
        QCOMPARE(device.Read(12), QByteArray("<0,0,0,0,0>\n"));
        device.Write("OK 1\r\nPART");
        // The reply arrives asynchronously and is shown verbatim, unfinished last line included.
        QVERIFY(WaitFor([&] { return !w->TextArea1()->Text().isEmpty(); }));
        QCOMPARE(w->TextArea1()->Text(), QStringLiteral("OK 1\r\nPART"));
        // Connect toggles, so this second call disconnects.
        w->Connect();
        QCOMPARE(w->ConnectButton()->Caption(), QStringLiteral("Connect"));
        // No beep or message was recorded during the session.
        QVERIFY(seams.events.isEmpty());
        w->Close();
    }
};

QTEST_MAIN(MainRoadSmoke)
#include "tst_mainroad_smoke.moc"
