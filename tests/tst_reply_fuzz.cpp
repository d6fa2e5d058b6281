// The reply path under arbitrary bytes in arbitrary read sizes: NUL, bytes
// above 127, lone CR, lone LF, a CR LF pair split across two reads. The log
// must always hold exactly what was released so far, in order, and
// everything received once a CR LF has come.
//
// KELMORA_REPLY_FUZZ_CASES sets the number of seeded random cases (default
// 100000).

#include "TestSupport.h"
#include "control/Window1.h"
#include "fuzz/ReplyPathCheck.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {
using Chunks = QList<QByteArray>;

QString describe(const Chunks& chunks)
{
    QStringList parts;
    for (const QByteArray& c : chunks)
        parts.append(QString::fromLatin1(c.toHex(' ')));
    return QStringLiteral("[") + parts.join(QStringLiteral(" | ")) + QStringLiteral("]");
}

// Bytes that matter to the path come often; any other byte sometimes.
char randomByte(QRandomGenerator& rng)
{
    static const char interesting[] = {'\r', '\n', '\0', '\x7f', '\x80', '\xff', 'A', ' '};
    if (rng.bounded(2) == 0)
        return interesting[rng.bounded(int(sizeof interesting))];
    return char(rng.bounded(256));
}

QByteArray randomChunk(QRandomGenerator& rng)
{
    // Mostly short reads, now and then a long one.
    const int size = rng.bounded(10) == 0 ? rng.bounded(300) : rng.bounded(8);
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = randomByte(rng);
    return out;
}

int fuzzCases()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("KELMORA_REPLY_FUZZ_CASES", &ok);
    return ok && n > 0 ? n : 100000;
}
}  // namespace

class ReplyFuzz : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        devices_ = FakeSerialDevices::Install();
        window_ = Window1::Window1_();
    }

    void cleanup()
    {
        if (window_->ConnectButton()->Caption() == QLatin1String("Disconnect"))
            window_->Connect();
        window_->Close();
        QVERIFY(WaitFor(
            [] { return DesktopWindow::GetImplicitDesktopWindow_(QStringLiteral("Window1.Window1")) == nullptr; }));
        SerialDevices::SetSource(nullptr);
    }

    // Reads chosen to sit on the edges of the rule; the final log is given
    // by hand, so a fault shared by the window and the model still shows.
    void edgeCases_data()
    {
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<QByteArray>("finalLog");
        QTest::newRow("CR|LF split across two reads") << Chunks{"OK 1\r", "\n"} << QByteArray("OK 1\r\n");
        QTest::newRow("lone CR releases nothing") << Chunks{"A\rB", "C"} << QByteArray();
        QTest::newRow("lone LF releases nothing") << Chunks{"A\nB", "C"} << QByteArray();
        QTest::newRow("LF CR is no pair") << Chunks{"A\n", "\rB"} << QByteArray();
        QTest::newRow("CR CR LF over three reads") << Chunks{"\r", "\r", "\n"} << QByteArray("\r\r\n");
        QTest::newRow("NUL and bytes above 127 kept")
            << Chunks{QByteArray("\0\x80", 2), QByteArray("\xff\r\n\0", 4)} << QByteArray("\0\x80\xff\r\n\0", 6);
        QTest::newRow("tail after the pair goes with it") << Chunks{"OK\r\nPART", "IAL"} << QByteArray("OK\r\nPART");
        // The second release begins with the LF that follows the CR ending the
        // first: both reach the log as they came.
        QTest::newRow("release ending in CR, next starting with LF")
            << Chunks{"A\r\n\r", "\nB", "\r\n"} << QByteArray("A\r\n\r\nB\r\n");
        // The CR before that LF was already consumed: the LF alone is no pair.
        QTest::newRow("LF after a released CR stays buffered") << Chunks{"A\r\n\r", "\n"} << QByteArray("A\r\n\r");
        QTest::newRow("pair after many reads")
            << Chunks{"a", "b", "\r", "c", "\r", "", "\n"} << QByteArray("ab\rc\r\n");
    }

    void edgeCases()
    {
        QFETCH(Chunks, chunks);
        QFETCH(QByteArray, finalLog);
        ReplyPathCheck check(window_);
        for (const QByteArray& c : chunks) {
            const QString fault = check.Feed(c);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        QCOMPARE(window_->TextArea1()->Text(), QString::fromLatin1(finalLog));
    }

    // Seeded random reads through the window's own handler. Each case ends
    // with a CR LF (whole or split), after which the log must hold every
    // byte received since it was last cleared; now and then the operator
    // clears the log between reads.
    void seededRandomReads()
    {
        const int cases = fuzzCases();
        QRandomGenerator rng(20240611);
        ReplyPathCheck check(window_);
        // Hidden, the log is not laid out for display after every append;
        // its text is the same and the run is four times faster.
        window_->Hide();
        qint64 reads = 0;
        for (int n = 0; n < cases; ++n) {
            Chunks chunks;
            const int count = 1 + rng.bounded(8);
            for (int i = 0; i < count; ++i)
                chunks.append(randomChunk(rng));
            switch (rng.bounded(3)) {
            case 0:
                chunks.append("\r\n");
                break;
            case 1:
                chunks.append("\r");
                chunks.append("\n");
                break;
            default:
                chunks.last().append("\r\n");
                break;
            }
            const int clearAt = rng.bounded(20) == 0 ? rng.bounded(int(chunks.size())) : -1;

            QByteArray sinceClear;
            for (int i = 0; i < chunks.size(); ++i) {
                if (i == clearAt) {
                    check.ClearLog();
                    sinceClear = check.Pending();
                }
                sinceClear += chunks[i];
                const QString fault = check.Feed(chunks[i]);
                ++reads;
                if (!fault.isEmpty())
                    QFAIL(qPrintable(
                        QStringLiteral("case %1, read %2 of %3: %4").arg(n).arg(i + 1).arg(describe(chunks), fault)));
            }
            if (window_->TextArea1()->Text() != QString::fromLatin1(sinceClear) ||
                window_->SerialConnection1()->BytesAvailable() != 0)
                QFAIL(qPrintable(QStringLiteral("case %1 %2: not everything reached the log after the final CR LF")
                                     .arg(n)
                                     .arg(describe(chunks))));
            check.Reset();
            // The log's scroll bar posts an event at every change; let them
            // go now and then, as the running program does.
            if (n % 1000 == 999)
                QCoreApplication::processEvents();
        }
        qInfo("%d cases, %lld reads", cases, reads);
    }

    // The same rule through a real port: each chunk is written to the
    // device end of a pseudo-terminal and read by the window before the next
    // one goes out, so every chunk is (at least) one read of its own.
    void endToEndThroughPty_data()
    {
        QTest::addColumn<Chunks>("chunks");
        QTest::newRow("CR|LF split") << Chunks{"OK 1\r", "\n", "PART", "IAL\r", "\nEND\r\n"};
        QTest::newRow("lone CR and lone LF") << Chunks{"A\r", "B\n", "C\r", "\r", "\n"};
        QTest::newRow("NUL and bytes above 127")
            << Chunks{QByteArray("\0\x01\x7f", 3), QByteArray("\x80\xfe\xff\r", 4), QByteArray("\n\0", 2), "\r\n"};
        QTest::newRow("release ending in CR, next starting with LF") << Chunks{"A\r\n\r", "\nB", "\r\n"};
        QRandomGenerator rng(7);
        Chunks random;
        for (int i = 0; i < 40; ++i) {
            QByteArray c = randomChunk(rng);
            if (c.isEmpty())
                c = "x";  // an empty write is no read
            random.append(c);
        }
        random.append("\r\n");
        QTest::newRow("seeded random, 41 reads") << random;
    }

    void endToEndThroughPty()
    {
        QFETCH(Chunks, chunks);
        SeamRecorder seams;
        PtyDevice device;
        devices_->devices = {SerialDevice(QStringLiteral("ttyFUZZ0"), device.SlavePath())};
        QVERIFY(WaitFor([&] { return window_->DevicesPopupMenu()->RowCount() == 1; }));
        window_->Connect();
        QCOMPARE(window_->ConnectButton()->Caption(), QStringLiteral("Disconnect"));
        SerialConnection* connection = window_->SerialConnection1();
        DesktopTextArea* log = window_->TextArea1();

        QByteArray received;
        for (const QByteArray& c : chunks) {
            received += c;
            device.Write(c);
            QVERIFY2(
                WaitFor([&] { return log->Text().size() + connection->BytesAvailable() == received.size(); }, 5000),
                qPrintable(QStringLiteral("%1 of %2 bytes arrived")
                               .arg(log->Text().size() + connection->BytesAvailable())
                               .arg(received.size())));
            QCOMPARE(log->Text() + connection->LookAhead(), QString::fromLatin1(received));
            QVERIFY2(!connection->LookAhead().contains(QLatin1String("\r\n")), "a CR LF pair stayed buffered");
        }
        // Every row ends with CR LF: all of it is in the log now.
        QCOMPARE(log->Text(), QString::fromLatin1(received));
        QCOMPARE(connection->BytesAvailable(), 0);
        QVERIFY(seams.events.isEmpty());
        window_->Connect();
    }

private:
    std::shared_ptr<FakeSerialDevices> devices_;
    Window1* window_ = nullptr;
};

QTEST_MAIN(ReplyFuzz)
#include "tst_reply_fuzz.moc"
