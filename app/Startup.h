#pragma once
// The start-up chain: from the process entry to a running event loop with the
// main window on screen, and from the end of the loop to the exit code.

#include <QString>
#include <functional>

int wWinMain(int argc, char** argv);
void Main_();
void EarlyStartup_();
void InitFileTypes_();
void NewAppInstance_();
void ApplicationAddMenuHandlers_();
void LateStartup_();
void MakeDefaultView_();
// The initialiser pass: every module global takes its initial value.
void PerformInitializers_();

// A probe for the start-up tests: makes the named step raise an error, and
// lets the test look at the running program once the main window is up.
// The product never sets it.
struct StartupProbe {
    QString failingStep;
    std::function<void()> afterLateStartup;
    std::function<void(const QString& step)> stepRan;
};
void SetStartupProbe(StartupProbe* probe);
