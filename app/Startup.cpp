/*
 * Runs the program from process entry to exit code: wWinMain starts the runtime, resets module
 * globals, runs Main_, then the finalizers. Main_ runs its steps in order; EarlyStartup_ makes the
 * application object and its menu bar, and LateStartup_, passed to the framework initialisation,
 * makes the main window before the event loop runs. Every step goes through step(), so a probe can
 * watch each one or make one throw.
 */
#include "app/Startup.h"

#include "app/Kelmora2.h"
#include "app/MainMenuBar.h"
#include "control/Module1.h"
#include "control/Window1.h"
#include "timed/Module2.h"
#include "toolkit/Runtime.h"

namespace {
// Null in the product, where step() just runs its body.
StartupProbe* probe = nullptr;

// One step of a sequence: runs only while no error is pending; an error it
// raises skips the rest of the sequence on its way up to Main_.
void step(const char* name, const std::function<void()>& body)
{
    const QString n = QString::fromLatin1(name);
    // stepRan is told before the failure check, so a step made to fail is still reported. For
    // example, failingStep "_InitFileTypes" reports that step, then throws "_InitFileTypes failed"
    // without calling InitFileTypes_.
    if (probe && probe->stepRan)
        probe->stepRan(n);
    if (probe && probe->failingStep == n)
        throw RuntimeException(QStringLiteral("%1 failed").arg(n));
    body();
}
}  // namespace

void SetStartupProbe(StartupProbe* p)
{
    probe = p;
}

int wWinMain(int argc, char** argv)
{
    Runtime::Init(argc, argv);
    PerformInitializers_();
    try {
        Main_();
    } catch (...) {
        // An error raised while the report itself ran: the exit code below
        // still comes from the run time.
    }
    Runtime::PerformFinalizers();
    return Runtime::Exit();
}

void PerformInitializers_()
{
    // Makes the next MainMenuBar_ call build a fresh bar.
    MainMenuBar::_implicitInstance = nullptr;
    Module1::Reset();
    Module2::ClearDigits();
}

void Main_()
{
    // Only RuntimeException and std::exception are reported here; any other thrown type passes on
    // to the catch-all in wWinMain.
    try {
        step("_RuntimeSetExceptionHelper", [] {});
        step("FrameworkVersion", [] { Runtime::SetFrameworkVersion(2023.04); });
        step("_EarlyStartup", EarlyStartup_);
        step("_RunFrameworkInitialization", [] { Runtime::RunFrameworkInitialization(LateStartup_); });
        step("_RuntimeRun", Runtime::Run);
    } catch (const RuntimeException& e) {
        Runtime::UnhandledException(e);
    } catch (const std::exception& e) {
        Runtime::UnhandledException(e);
    }
}

void EarlyStartup_()
{
    step("_SetSupportsHiDPI", [] { Runtime::SetSupportsHiDPI(true); });
    step("_EnableDarkModeSupport", Runtime::EnableDarkModeSupport);
    step("_RuntimeInitExternalClasses", Runtime::InitExternalClasses);
    step("_InitPluginEntrypoints", Runtime::InitPluginEntrypoints);
    step("_InitFileTypes", InitFileTypes_);
    step("_NewAppInstance", NewAppInstance_);
    step("_ApplicationAddMenuHandlers", ApplicationAddMenuHandlers_);
}

void InitFileTypes_() {}

void ApplicationAddMenuHandlers_() {}

void NewAppInstance_()
{
    Kelmora2* app = nullptr;
    // If this step fails, app stays null and the try below is never entered, so nothing is
    // deleted.
    step("RuntimeNewObject", [&] { app = new Kelmora2; });
    try {
        step("Kelmora2.Constructor", [&] { app->Constructor(); });
        step("_x_SetVersionData", [&] { app->SetVersionData_(2, 0, 0, 0, 1, QString(), QString(), QString()); });
        step("_SanityCheckWDDM", [&] { app->SanityCheckWDDM_(); });
        step("MenuBar", [&] { app->SetMenuBar(MainMenuBar::MainMenuBar_()); });
        step("_RuntimeRegisterAppObject", [&] { Runtime::RegisterAppObject(app); });
    } catch (...) {
        delete app;
        throw;
    }
}

void LateStartup_()
{
    step("_MakeDefaultView", MakeDefaultView_);
    // Reached only when the main window was made without an error.
    if (probe && probe->afterLateStartup)
        probe->afterLateStartup();
}

void MakeDefaultView_()
{
    (void)Window1::Window1_();
}
