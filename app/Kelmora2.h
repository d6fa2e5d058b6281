#pragma once
// The application object.

#include "toolkit/DesktopApplication.h"

class Kelmora2 : public DesktopApplication {
public:
    // Called through the object after it is made; sets nothing up itself.
    virtual void Constructor();
    // Whether the class handles the named application event (it handles none).
    bool IsEventImplemented(const QString& eventName) const;
};
