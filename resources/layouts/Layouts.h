#pragma once
// The fixed values of the three windows: their window properties and their
// controls in creation order. The windows' creation steps read them from
// here; nothing else in the code repeats them.

#include "toolkit/DesktopWindow.h"
#include "toolkit/Layout.h"

namespace Layouts {
// The window kind all three windows share: a resizable document window with
// title, close, minimise and maximise boxes, centred on the main screen,
// visible once built, showing the desktop's own background.
WindowLayout DocumentWindow(const char* title, int width, int height);

const WindowLayout& Window1Properties();
const std::vector<ControlLayout>& Window1Controls();
const WindowLayout& Window2Properties();
const std::vector<ControlLayout>& Window2Controls();
const WindowLayout& AboutWinProperties();
const std::vector<ControlLayout>& AboutWinControls();
}  // namespace Layouts
