#pragma once
// The fixed values of a window's controls as data, and the one routine that
// builds controls from them.
//
// Each control is made in table order by the same steps: make the object,
// register it under its name, give it its colours and apply its stored
// properties. The window binds the controls' events to its handlers only
// after that (see toolkit/Events.h), so no layout value ever raises a
// handler.
//
// Values that Qt on Linux has no use for are not kept here: spell checking
// (Qt's text controls have none), a push button's Cancel (off on every
// button: Escape presses none), a canvas's transparency (a Qt widget that
// does not fill its background is transparent already).

#include "toolkit/Controls.h"
#include "toolkit/DesktopWindow.h"
#include "toolkit/Serial.h"
#include "toolkit/Timer.h"

#include <functional>
#include <optional>
#include <vector>

enum class ControlKind {
    TextField,
    TextArea,
    Label,
    Slider,
    PopupMenu,
    Button,
    BevelButton,
    Separator,
    Canvas,
    Timer,
    SerialConnection,
};

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Everything a control's layout may give it. Fields a kind does not use are
// left at their defaults.
struct ControlLayout {
    const char* name;
    ControlKind kind;
    int step = 0;  // which creation step makes it

    // colours, set before the stored properties
    std::optional<QRgb> backgroundColor;
    std::optional<QRgb> textColor;

    // stored properties
    Rect rect{};
    int tabIndex = 0;
    bool tabStop = true;
    bool enabled = true;
    bool visible = true;
    FontSpec font{};
    TextAlign align = TextAlign::Default;
    const char* text = "";  // text, or a button's caption
    const char* tooltip = "";
    const char* mask = "";
    bool readOnly = false;
    int maximumCharacters = 0;
    bool multiline = false;
    bool selectable = false;
    bool isDefault = false;
    bool hasBackgroundColor = false;
    bool verticalScrollbar = true;
    bool horizontalScrollbar = false;
    qint64 minimum = 0;
    qint64 maximum = 100;
    qint64 value = 0;
    qint64 lineStep = 1;
    qint64 pageStep = 20;
    bool liveScrolling = true;
    int tickMarkStyle = 0;
    int selectedRow = 0;
    bool allowFocus = true;
    std::function<PicturePtr()> backdrop;
    Timer::RunModes runMode = Timer::RunModes::Off;
    int period = 1000;
    SerialSettings serial{};
};

// Builds the controls of `table` whose step is `step`, in table order.
void CreateControlsFrom(DesktopWindow& window, const std::vector<ControlLayout>& table, int step);
