#pragma once
// The fixed values of the three windows: their window properties and their
// controls in creation order. The windows' creation steps read them from
// here; nothing else in the code repeats them. They are data only: each
// window binds its controls' events in its own file.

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

// The maker's details that the About window shows: the web domain on the
// link, the page the link opens, and the contact lines. The link's text is
// centred in a box whose left end carries the "URL:" caption; the domain is
// kept short enough to start right of that caption.
inline constexpr char kMakerWebDomain[] = "corv.example";
inline constexpr char kMakerWebPage[] = "https://corv.example/";
QString MakerContactText();
}  // namespace Layouts
