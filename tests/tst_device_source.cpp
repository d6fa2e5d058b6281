// The product's own list of serial devices (the cache over the lister,
// refreshed when the watched directory changes) behind the main window's
// port list: a directory and a lister of the test's own stand for /dev and
// the udev listing.

#include "TestSupport.h"
#include "control/Window1.h"

#include <QElapsedTimer>
#include <QFile>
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
};

QTEST_MAIN(DeviceSourceTest)
#include "tst_device_source.moc"
