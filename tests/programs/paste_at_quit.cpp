// Starts a paste from the clipboard and quits the application while it is
// under way, after the milliseconds given (default 300). Prints how long the
// application took to end from there, then stays a while longer than an
// owner may take, as a process does that has more to do after its
// application: no thread of the paste may be left to wake up meanwhile.
// Exits 1 if the paste was answered or a thread was left.
// tst_clipboard runs it under X with a clipboard owner that hangs.

#include "toolkit/Clipboard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {
qsizetype Threads()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}
}  // namespace

int main(int argc, char** argv)
{
    // The context outlives the application: the application's end alone
    // has to stop the fetch.
    QObject context;
    bool answered = false;
    QElapsedTimer ending;
    {
        QGuiApplication app(argc, argv);
        const int ms = argc > 1 ? std::atoi(argv[1]) : 300;
        FetchClipboardText(QClipboard::Clipboard, &context, [&](std::optional<QString>) { answered = true; });
        QTimer::singleShot(ms, &app, [&] {
            ending.start();
            QCoreApplication::quit();
        });
        app.exec();
    }
    const qint64 endedMs = ending.elapsed();
    const qsizetype threadsAtEnd = Threads();
    QThread::msleep(kClipboardAnswerMs + 500);
    const qsizetype threadsLater = Threads();
    std::printf("ended after %lld ms%s; threads %lld, later %lld\n", static_cast<long long>(endedMs),
                answered ? ", answered" : "", static_cast<long long>(threadsAtEnd),
                static_cast<long long>(threadsLater));
    return answered || threadsLater != threadsAtEnd ? 1 : 0;
}
