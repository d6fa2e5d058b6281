// libFuzzer target for the reply path of the main window: arbitrary bytes in
// arbitrary read sizes go through the window's connection, its data-received
// handler and the reply log, and after every read the log must hold exactly
// what the release rule gives (see ReplyPathCheck.h). The input is read as a
// sequence of reads: one length byte, then that many bytes of data; the
// length byte 255 stands for the operator's Clear instead. Each input ends
// with CR LF, after which the log must hold everything received since it was
// last cleared.

#include "control/Window1.h"
#include "fuzz/ReplyPathCheck.h"

#include <QApplication>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

namespace {
class NoDevices : public SerialDeviceSource {
public:
    QList<SerialDevice> Devices() override { return {}; }
};

Window1* window = nullptr;
ReplyPathCheck* check = nullptr;

[[noreturn]] void fail(const QString& what)
{
    std::fprintf(stderr, "reply path fault: %s\n", qPrintable(what));
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    static int qtArgc = 1;
    static char* qtArgv[] = {(*argv)[0], nullptr};
    new QApplication(qtArgc, qtArgv);
    SerialDevices::SetSource(std::make_shared<NoDevices>());
    window = Window1::Window1_();
    window->Hide();  // the log's text is the same; no layout for display
    check = new ReplyPathCheck(window);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static unsigned inputs = 0;
    FuzzedDataProvider in(data, size);
    check->Reset();
    QByteArray sinceClear;
    int read = 0;
    while (in.remaining_bytes() > 0) {
        const uint8_t length = in.ConsumeIntegral<uint8_t>();
        if (length == 255) {
            check->ClearLog();
            sinceClear = check->Pending();
            continue;
        }
        const std::vector<char> bytes = in.ConsumeBytes<char>(length % 64);
        const QByteArray chunk(bytes.data(), qsizetype(bytes.size()));
        sinceClear += chunk;
        ++read;
        const QString fault = check->Feed(chunk);
        if (!fault.isEmpty())
            fail(QStringLiteral("read %1: %2").arg(read).arg(fault));
    }
    sinceClear += "\r\n";
    const QString fault = check->Feed("\r\n");
    if (!fault.isEmpty())
        fail(QStringLiteral("final CR LF: %1").arg(fault));
    if (window->TextArea1()->Text() != QString::fromLatin1(sinceClear))
        fail(QStringLiteral("after the final CR LF the log is not everything received"));
    if (window->SerialConnection1()->BytesAvailable() != 0)
        fail(QStringLiteral("bytes stayed buffered after the final CR LF"));
    // The log's scroll bar posts an event at every change; the running
    // program delivers them, so does the harness now and then.
    if (++inputs % 256 == 0)
        QCoreApplication::processEvents();
    return 0;
}
