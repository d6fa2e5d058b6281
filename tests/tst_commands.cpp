// The device's command lines, byte for byte: as built, and as they arrive at
// the far end of a real pseudo-terminal when the main window sends them.

#include "TestSupport.h"
#include "control/Commands.h"
#include "control/Module1.h"
#include "control/Window1.h"
#include "toolkit/Runtime.h"
#include "toolkit/Text.h"

#include <QtTest>
#include <limits>

namespace {
// Writes the five run values straight into Module1's shared statics, which the command builders
// read. init resets them to zero before each test, so no row's values carry into the next.
void setValues(qint64 rpm, qint64 rot, qint64 prot, qint64 pause, qint64 ramp)
{
    Module1::RPM = rpm;
    Module1::ROT = rot;
    Module1::PROT = prot;
    Module1::PAUSE = pause;
    Module1::RAMP = ramp;
}

// Hex of the stop line in its main-window form. Its last byte is the LF that the timed-run form
// drops, hence chopped(1) wherever that form is checked.
const QByteArray kStopHex = "3C302C302C302C302C303E0A";
}  // namespace

// Checks the command lines as Commands builds them, StringToInteger's reading of field text, and
// the bytes the main window writes to a pseudo-terminal.
class CommandsTest : public QObject {
    Q_OBJECT

    void valueColumns()
    {
        QTest::addColumn<qint64>("rpm");
        QTest::addColumn<qint64>("rot");
        QTest::addColumn<qint64>("prot");
        QTest::addColumn<qint64>("pause");
        QTest::addColumn<qint64>("ramp");
        // The expected line is kept as hex text and turned into bytes with fromHex in each test,
        // so every byte is compared, the trailing LF included.
        QTest::addColumn<QByteArray>("mainWindowHex");
        QTest::newRow("250, 10, 0, 1000, 5") << qint64(250) << qint64(10) << qint64(0) << qint64(1000) << qint64(5)
                                             << QByteArray("3C3235302C31302C302C313030302C353E0A");
        QTest::newRow("slider maxima") << qint64(1000) << qint64(500) << qint64(9) << qint64(32765) << qint64(100)
                                       << QByteArray("3C313030302C3530302C392C33323736352C3130303E0A");
        // The motion builder fed all zeros must give exactly the stop line, so this row reuses
        // kStopHex.
        QTest::newRow("all zero is the stop line")
            << qint64(0) << qint64(0) << qint64(0) << qint64(0) << qint64(0) << kStopHex;
        QTest::newRow("as many digits as the fields take")
            << qint64(9999) << qint64(9999) << qint64(9) << qint64(99999) << qint64(999)
            << QByteArray("3C393939392C393939392C392C39393939392C3939393E0A");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A locale with a grouping separator must not reach the lines.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // cleanup closes every window, and that must not end the application before the remaining
        // tests run.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    // Run values start at zero, so stopCommand and the wire test start from a known state.
    void init() { setValues(0, 0, 0, 0, 0); }
    void cleanup() { CloseAllWindows(); }

    void motionCommand_data() { valueColumns(); }

    void motionCommand()
    {
        QFETCH(qint64, rpm);
        QFETCH(qint64, rot);
        QFETCH(qint64, prot);
        QFETCH(qint64, pause);
        QFETCH(qint64, ramp);
        QFETCH(QByteArray, mainWindowHex);
        setValues(rpm, rot, prot, pause, ramp);
        const QByteArray main = QByteArray::fromHex(mainWindowHex);
        // The whole line is compared as a QByteArray, so a missing or extra byte fails, not just a
        // wrong digit.
        QCOMPARE(Commands::MotionCommand(LineForm::MainWindow), main);
        // The timed-run form is the same line without the LF.
        QCOMPARE(Commands::MotionCommand(LineForm::TimedRun), main.chopped(1));
    }

    void stopCommand()
    {
        // Fixed, whatever the run values are.
        setValues(250, 10, 3, 1000, 5);
        QCOMPARE(Commands::StopCommand(LineForm::MainWindow), QByteArray::fromHex(kStopHex));
        QCOMPARE(Commands::StopCommand(LineForm::TimedRun), QByteArray::fromHex(kStopHex).chopped(1));
    }

    void fieldTextToValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value");
        QTest::newRow("empty field") << "" << qint64(0);
        QTest::newRow("zero") << "0" << qint64(0);
        QTest::newRow("leading zeros") << "0007" << qint64(7);
        QTest::newRow("four digits") << "9999" << qint64(9999);
        QTest::newRow("five digits") << "99999" << qint64(99999);
        // A pasted text: the sign and the leading digits count, nothing after them.
        QTest::newRow("minus sign") << "-12" << qint64(-12);
        QTest::newRow("plus sign") << "+12" << qint64(12);
        QTest::newRow("sign alone") << "-" << qint64(0);
        // Only one sign is taken; a second sign ends the number before any digit, giving 0.
        QTest::newRow("two signs") << "--12" << qint64(0);
        QTest::newRow("digits then letters") << "12ab3" << qint64(12);
        QTest::newRow("letters first") << "ab12" << qint64(0);
        // Leading whitespace is not skipped: the space ends the number at once.
        QTest::newRow("space first") << " 12" << qint64(0);
        // Only ASCII 0 to 9 count as digits; Arabic-Indic digits give 0.
        QTest::newRow("digits beyond ASCII") << QString::fromUtf8("\u0661\u0662") << qint64(0);
        QTest::newRow("many leading zeros") << "0000000000000000000000000042" << qint64(42);
        // Beyond 64 bits: the nearest limit.
        QTest::newRow("largest") << "9223372036854775807" << std::numeric_limits<qint64>::max();
        // Overflow saturates instead of wrapping: one above the largest stays at the largest, and
        // the same holds at the negative end.
        QTest::newRow("above the largest") << "9223372036854775808" << std::numeric_limits<qint64>::max();
        QTest::newRow("far above") << "+123456789012345678901234567890" << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest") << "-9223372036854775808" << std::numeric_limits<qint64>::min();
        QTest::newRow("below the smallest") << "-9223372036854775809" << std::numeric_limits<qint64>::min();
        QTest::newRow("far below, then text")
            << "-123456789012345678901234567890x" << std::numeric_limits<qint64>::min();
    }

    void fieldTextToValue()
    {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        QCOMPARE(StringToInteger(text), value);
    }

    // START, STOP and the greeting put exactly these bytes on the line.
    void linesOnTheWire_data() { valueColumns(); }

    void linesOnTheWire()
    {
        QFETCH(qint64, rpm);
        QFETCH(qint64, rot);
        QFETCH(qint64, prot);
        QFETCH(qint64, pause);
        QFETCH(qint64, ramp);
        QFETCH(QByteArray, mainWindowHex);
        SeamRecorder seams;
        PtyDevice device;
        auto devices = FakeSerialDevices::Install();
        // The fake list maps the shown name to the pty's slave path, so Connect opens the terminal
        // whose master end the test reads.
        devices->devices = {SerialDevice(QStringLiteral("ttyTEST0"), device.SlavePath())};
        Window1* w = Window1::Window1_();
        // Refreshes the port list first; without it Connect has no device to pick.
        w->DeviceListUpdater_Action(w->DeviceListUpdater());
        w->Connect();
        QVERIFY(w->SerialConnection1()->IsConnected());

        const QByteArray stop = QByteArray::fromHex(kStopHex);
        // With the run mode Off, the greeting sends the stop line, which is read before any motion
        // line.
        w->Welcome()->SetRunMode(Timer::RunModes::Off);
        w->Welcome_Action(w->Welcome());
        QCOMPARE(device.Read(stop.size()), stop);

        setValues(rpm, rot, prot, pause, ramp);
        const QByteArray motion = QByteArray::fromHex(mainWindowHex);
        w->START();
        QCOMPARE(device.Read(motion.size()), motion);
        w->STOP();
        QCOMPARE(device.Read(stop.size()), stop);
        // A further 50 ms of silence proves STOP wrote only its one line and nothing was sent
        // twice.
        QCOMPARE(device.ReadFor(50), QByteArray());
        // No seam events may be recorded over the whole exchange.
        QVERIFY(seams.events.isEmpty());
        w->Connect();
    }
};

QTEST_MAIN(CommandsTest)
#include "tst_commands.moc"
