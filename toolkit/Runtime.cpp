#include "toolkit/Runtime.h"

#include "toolkit/DesktopApplication.h"
#include "toolkit/DesktopWindow.h"

#include <QApplication>
#include <QTextStream>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

RuntimeException::RuntimeException(QString message, int errorNumber)
    : message_(std::move(message)), errorNumber_(errorNumber), utf8_(message_.toUtf8())
{
}

RuntimeException::~RuntimeException() = default;

namespace Runtime {
namespace {

struct State {
    int argc = 0;
    char** argv = nullptr;
    double frameworkVersion = 0;
    DesktopApplication* app = nullptr;
    QApplication* qtApp = nullptr;
    int exitCode = 0;
    bool loopRan = false;
    bool inMainLoop = false;
    bool finalizersRan = false;
    int unhandled = 0;
    std::function<void(const QString&, const QString&)> unhandledHook;
    std::function<void(const char*)> handlerTrace;
};

State& state()
{
    static State s;
    return s;
}

}  // namespace

void Init(int argc, char** argv)
{
    state().argc = argc;
    state().argv = argv;
}

void SetFrameworkVersion(double version)
{
    state().frameworkVersion = version;
}
double FrameworkVersion()
{
    return state().frameworkVersion;
}

void SetSupportsHiDPI(bool on)
{
    // Qt 6 always scales by the screen's device pixel ratio; pass the exact
    // factor through so fractional scales (125 %, 150 %) are not rounded.
    if (on && !QCoreApplication::instance())
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

void EnableDarkModeSupport()
{
    // Nothing to switch on Linux: Qt 6.4 takes its palette from the platform
    // theme, which follows the desktop's light or dark appearance where the
    // platform reports it, and the windows keep the theme's palette.
}

void InitExternalClasses() {}
void InitPluginEntrypoints() {}

void RegisterAppObject(DesktopApplication* app)
{
    state().app = app;
}
DesktopApplication* App()
{
    return state().app;
}

void RunFrameworkInitialization(const std::function<void()>& lateStartup)
{
    State& s = state();
    if (!QCoreApplication::instance())
        s.qtApp = new QApplication(s.argc, s.argv);
    if (s.app)
        s.app->ApplyToQt();
    lateStartup();
}

void Run()
{
    state().loopRan = true;
    state().inMainLoop = true;
    state().exitCode = QCoreApplication::exec();
    state().inMainLoop = false;
}

int NestedLoops()
{
    return std::max(0, QThread::currentThread()->loopLevel() - (state().inMainLoop ? 1 : 0));
}

void PerformFinalizers()
{
    State& s = state();
    // Windows end before the application: their serial connection flushes
    // what was written and closes the port.
    DesktopWindow::EndAllWindows();
    delete s.app;
    s.app = nullptr;
    delete s.qtApp;
    s.qtApp = nullptr;
    s.finalizersRan = true;
}

int Exit()
{
    // The event loop's own code when it ran; 1 when the start-up ended
    // through an unhandled exception before the loop could run.
    const State& s = state();
    if (!s.loopRan && s.unhandled > 0)
        return 1;
    return s.exitCode;
}

bool FinalizersRan()
{
    return state().finalizersRan;
}

static void report(const QString& className, const QString& message)
{
    State& s = state();
    ++s.unhandled;
    if (s.unhandledHook) {
        s.unhandledHook(className, message);
        return;
    }
    QTextStream err(stderr);
    err << "Kelmora2: an exception of class " << className << " was not handled";
    if (!message.isEmpty())
        err << ": " << message;
    err << Qt::endl;
}

void UnhandledException(const RuntimeException& e)
{
    report(e.ClassName(), e.Message());
}

void UnhandledException(const std::exception& e)
{
    // The exception's own class, e.g. "std::runtime_error".
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    const QString className = status == 0 && name ? QString::fromLatin1(name) : QStringLiteral("std::exception");
    std::free(name);
    report(className, QString::fromLocal8Bit(e.what()));
}

int UnhandledExceptionCount()
{
    return state().unhandled;
}

void SetUnhandledExceptionHook(std::function<void(const QString&, const QString&)> hook)
{
    state().unhandledHook = std::move(hook);
}

void Guard(const std::function<void()>& fn) noexcept
{
    try {
        fn();
    } catch (const RuntimeException& e) {
        UnhandledException(e);
    } catch (const std::exception& e) {
        UnhandledException(e);
    } catch (...) {
        report(QStringLiteral("unknown"), {});
    }
}

void SetHandlerTrace(std::function<void(const char*)> trace)
{
    state().handlerTrace = std::move(trace);
}

void TraceHandler(const char* method)
{
    if (state().handlerTrace)
        state().handlerTrace(method);
}

}  // namespace Runtime
