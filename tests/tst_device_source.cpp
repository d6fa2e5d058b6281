// The product's own list of serial devices (the cache over the lister,
// refreshed when the watched directory changes) behind the main window's
// port list: a directory and a lister of the test's own stand for /dev and
// the udev listing. The product's lister itself runs over Qt's listing of
// the machine's ports, whose calls the tests count.

#include "TestSupport.h"
#include "control/Window1.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class DeviceSourceTest : public QObject {
    Q_OBJECT

    UnhandledExceptions unhandled_;

private Q_SLOTS:
    void initTestCase() { unhandled_.Install(); }

    void cleanup()
    {
        CloseAllWindows();
        SerialDevices::SetSource(nullptr);
        SerialDevices::SetPortQueryForTesting(nullptr);
        QVERIFY2(unhandled_.IsEmpty(), qPrintable(unhandled_.Text()));
    }

    // A device node appears in or leaves the directory; the lister reports
    // the change at once, or some time later (udev still busy with the
    // device). The port list follows within a few polls of 250 ms, not at
    // the next full refresh many seconds later.
    void nodeChangesReachThePortList_data()
    {
        QTest::addColumn<int>("listerLagMs");
        QTest::addColumn<int>("withinMs");
        QTest::newRow("lister up to date") << 0 << 600;
        QTest::newRow("lister 150 ms behind the node") << 150 << 1000;
    }

    void nodeChangesReachThePortList()
    {
        QFETCH(int, listerLagMs);
        QFETCH(int, withinMs);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QStringList listed;  // what the lister reports
        int listings = 0;
        SerialDevices::SetSource(SerialDevices::WatchedSource(dir.path(), [&] {
            ++listings;
            QList<SerialDevice> out;
            for (const QString& name : listed)
                out.append(SerialDevice(name, dir.filePath(name)));
            return out;
        }));

        Window1* w = Window1::Window1_();
        QVERIFY(WaitFor([&] { return listings >= 1; }, 2000));
        // Nothing changes: the devices are not listed again at every poll.
        QTest::qWait(1000);
        QCOMPARE(listings, 1);
        QCOMPARE(w->DevicesPopupMenu()->RowCount(), 0);

        auto rows = [w] { return PortListRows(w); };
        struct Step {
            const char* node;
            bool add;
            QStringList after;
        };
        const Step steps[] = {
            {"ttyUSB0", true, {QStringLiteral("ttyUSB0")}},
            {"ttyUSB1", true, {QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB1")}},
            {"ttyUSB0", false, {QStringLiteral("ttyUSB1")}},
            {"ttyUSB1", false, {}},
        };
        for (const Step& step : steps) {
            const QString name = QString::fromLatin1(step.node);
            const QString where = QStringLiteral("%1 %2").arg(step.add ? "adding" : "removing", name);
            QElapsedTimer clock;
            clock.start();
            if (step.add)
                QVERIFY(QFile(dir.filePath(name)).open(QIODevice::WriteOnly));
            else
                QVERIFY(QFile::remove(dir.filePath(name)));
            const QStringList after = step.after;
            if (listerLagMs == 0)
                listed = after;
            else
                QTimer::singleShot(listerLagMs, this, [&listed, after] { listed = after; });

            const bool shown = WaitFor([&] { return rows() == after; }, 3000);
            const qint64 ms = clock.elapsed();
            QVERIFY2(shown, qPrintable(where + QStringLiteral(": rows ") + rows().join(QLatin1Char(','))));
            qInfo("%s: %lld ms", qPrintable(where), ms);
            QVERIFY2(ms <= withinMs, qPrintable(where + QStringLiteral(" took %1 ms").arg(ms)));
        }
    }

    // The product's source lists the machine's ports as Qt lists them, by
    // name and path, and asks Qt for them through the query.
    void productSourceListsWhatQtLists()
    {
        int asked = 0;
        SerialDevices::SetPortQueryForTesting([&] {
            ++asked;
            return QSerialPortInfo::availablePorts();
        });
        SerialDevices::SetSource(nullptr);
        const QList<QSerialPortInfo> machine = QSerialPortInfo::availablePorts();
        QCOMPARE(SerialDevice::Count(), machine.size());
        QCOMPARE(asked, 1);
        for (int i = 0; i < machine.size(); ++i) {
            QCOMPARE(SerialDevice::At(i)->Name(), machine[i].portName());
            QCOMPARE(SerialDevice::At(i)->Location(), machine[i].systemLocation());
        }
    }

    // The product's source over the machine's ports keeps Qt's answer while
    // nothing changes, and asks Qt afresh once the answer may be old: an
    // entry appeared in or left the watched directory (looked at again
    // shortly after, as udev may lag behind the node), or the full refresh
    // is due. So an adapter plugged in after the first look appears. Qt's
    // answer here is the test's: one port, then two.
    void productSourceAsksQtAfresh_data()
    {
        QTest::addColumn<QString>("node");  // what happens in the directory
        QTest::addColumn<int>("qtLagMs");   // Qt's answer changes that much later
        QTest::addColumn<int>("withinMs");  // the new answer is given by then
        QTest::newRow("a node appears") << "appears" << 0 << 2000;
        QTest::newRow("a node leaves, Qt 150 ms behind") << "leaves" << 150 << 2000;
        QTest::newRow("no change seen: the full refresh") << "" << 0 << 13000;
    }

    void productSourceAsksQtAfresh()
    {
        QFETCH(QString, node);
        QFETCH(int, qtLagMs);
        QFETCH(int, withinMs);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString nodePath = dir.filePath(QStringLiteral("ttyUSB0"));
        if (node == QLatin1String("leaves"))
            QVERIFY(QFile(nodePath).open(QIODevice::WriteOnly));
        int ports = 1;
        int asked = 0;
        SerialDevices::SetPortQueryForTesting([&] {
            ++asked;
            return QList<QSerialPortInfo>(ports);
        });
        const std::shared_ptr<SerialDeviceSource> source = SerialDevices::SystemSource(dir.path());

        QCOMPARE(source->Devices().size(), 1);
        QCOMPARE(asked, 1);
        QTest::qWait(50);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(source->Devices().size(), 1);
        QCOMPARE(asked, 1);

        QElapsedTimer clock;
        clock.start();
        if (node == QLatin1String("appears"))
            QVERIFY(QFile(nodePath).open(QIODevice::WriteOnly));
        else if (node == QLatin1String("leaves"))
            QVERIFY(QFile::remove(nodePath));
        if (qtLagMs == 0)
            ports = 2;
        else
            QTimer::singleShot(qtLagMs, this, [&ports] { ports = 2; });
        const bool given = WaitFor([&] { return source->Devices().size() == 2; }, withinMs + 2000);
        const qint64 ms = clock.elapsed();
        QVERIFY2(given, qPrintable(QStringLiteral("Qt asked %1 times").arg(asked)));
        qInfo("the new answer after %lld ms, Qt asked %d times", ms, asked);
        QVERIFY2(ms <= withinMs, qPrintable(QStringLiteral("took %1 ms").arg(ms)));
        QVERIFY(asked >= 2);
    }
};

QTEST_MAIN(DeviceSourceTest)
#include "tst_device_source.moc"
