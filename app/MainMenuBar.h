#pragma once
// The system's one menu bar: File, Edit and Help, built on first request and
// kept for the life of the process.

#include "toolkit/Menu.h"

class MainMenuBar : public DesktopMenuBar {
    Q_OBJECT
public:
    // The one menu bar, built on the first call.
    static MainMenuBar* MainMenuBar_();
    static MainMenuBar* _implicitInstance;

    void Constructor();
    void Untitled0();  // File
    void Untitled1();  // Edit
    void Untitled2();  // Help

    // How many bars were ever built (exactly one in a healthy process).
    static int BuildCount();
};
