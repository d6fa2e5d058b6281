#pragma once
// The run time under the windows: exceptions, the unhandled-exception report,
// the event boundary, the application's life from start to exit code.

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>

class DesktopApplication;

// Failures travel as exceptions. RuntimeException is the root of the
// system's own exception classes; the names follow the ones operators and
// support staff see in reports.
class RuntimeException : public std::exception {
public:
    explicit RuntimeException(QString message = {}, int errorNumber = 0);
    ~RuntimeException() override;
    virtual QString ClassName() const { return QStringLiteral("RuntimeException"); }
    QString Message() const { return message_; }
    int ErrorNumber() const { return errorNumber_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    int errorNumber_;
    QByteArray utf8_;
};

#define KELMORA_EXCEPTION(Name, Base)                                        \
    class Name : public Base {                                               \
    public:                                                                  \
        using Base::Base;                                                    \
        QString ClassName() const override { return QStringLiteral(#Name); } \
    };

KELMORA_EXCEPTION(IOException, RuntimeException)
KELMORA_EXCEPTION(NilObjectException, RuntimeException)
KELMORA_EXCEPTION(TypeMismatchException, RuntimeException)
KELMORA_EXCEPTION(UnsupportedOperationException, RuntimeException)

// Raises NilObjectException when p is null; otherwise hands p back.
template <class T>
T* NilCheck(T* p, const char* what = "object")
{
    if (!p)
        throw NilObjectException(QStringLiteral("%1 is Nil").arg(QLatin1String(what)));
    return p;
}

namespace Runtime {

// --- start-up services --------------------------------------------------
void Init(int argc, char** argv);          // RuntimeInit
void SetFrameworkVersion(double version);  // the version call of _Main
double FrameworkVersion();
void SetSupportsHiDPI(bool on);                   // Application._SetSupportsHiDPI
void EnableDarkModeSupport();                     // DesktopApplication._EnableDarkModeSupport
void InitExternalClasses();                       // _RuntimeInitExternalClasses
void InitPluginEntrypoints();                     // _InitPluginEntrypoints
void RegisterAppObject(DesktopApplication* app);  // _RuntimeRegisterAppObject
DesktopApplication* App();
// Creates the GUI application and then calls lateStartup exactly once.
void RunFrameworkInitialization(const std::function<void()>& lateStartup);
void Run();  // _RuntimeRun: the event loop
// How many event loops run now within the program's own (a message box's, a
// drag's): while one does, the code that started it is still on the stack.
int NestedLoops();
void PerformFinalizers();  // RuntimePerformFinalizers
int Exit();                // RuntimeExit: the process exit code
bool FinalizersRan();

// --- failures ------------------------------------------------------------
// The framework's report of an exception that nobody caught. Prints the
// report and remembers that one happened; the program goes on.
void UnhandledException(const RuntimeException& e);
void UnhandledException(const std::exception& e);
int UnhandledExceptionCount();
// Tests watch the reports through this hook instead of stderr.
void SetUnhandledExceptionHook(std::function<void(const QString& className, const QString& message)> hook);

// The event boundary: runs fn and hands anything that escapes it to the
// report, so that no exception ever unwinds through Qt's event loop.
void Guard(const std::function<void()>& fn) noexcept;

// Test observation of handler dispatch: when set, every bound event calls it
// with the window method's name before the method runs.
void SetHandlerTrace(std::function<void(const char* method)> trace);
void TraceHandler(const char* method);

}  // namespace Runtime
