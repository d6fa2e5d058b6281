// The main window's fixed values.

#include "resources/layouts/Layouts.h"

namespace {
using K = ControlKind;
using RM = Timer::RunModes;

constexpr QRgb kWhite = 0xFFFFFF;
constexpr QRgb kBlack = 0x000000;
constexpr FontSpec kArial35{"Arial", 35};
constexpr FontSpec kArial25Bold{"Arial", 25, true};
constexpr FontSpec kArial15Bold{"Arial", 15, true};
constexpr FontSpec kCourier25Bold{"Courier", 25, true};
constexpr FontSpec kSystem{"System", 0};
// PAUSEFLD and its caption Label6 both use this text, so they show the same tip.
constexpr const char* kPauseTip = "Wait time in milliseconds between rotations \u2026 1000 milliseconds = 1 second";

// A run-value field: big centred digits, digits only.
ControlLayout runField(const char* name, Rect r, int tab, const char* mask, const char* tip)
{
    // Every run field is white with black, centred 35-point Arial. The mask sets how many digits
    // fit: "9" allows one digit for PROTFLD and "99999" allows five for PAUSEFLD. The matching
    // slider's maximum is set on its own.
    return {.name = name, .kind = K::TextField, .backgroundColor = kWhite, .textColor = kBlack, .rect = r,
            .tabIndex = tab, .font = kArial35, .align = TextAlign::Center, .tooltip = tip, .mask = mask};
}

ControlLayout slider(const char* name, Rect r, int tab, qint64 maximum)
{
    // Each slider starts at 0, with an arrow step of 1, a page step of 20 and live scrolling on.
    // Only position and maximum differ, so the caller passes the maximum, for example 1000 for
    // RPMSlider and 9 for PROTSlider.
    return {.name = name, .kind = K::Slider, .rect = r, .tabIndex = tab, .maximum = maximum, .value = 0,
            .lineStep = 1, .pageStep = 20, .liveScrolling = true, .tickMarkStyle = 1};
}

ControlLayout caption(const char* name, Rect r, int tab, const char* text, TextAlign align = TextAlign::Default,
                      bool multiline = false, const char* tip = "")
{
    // Captions are left out of the Tab order and use 25-point bold Arial. Align, multiline and tip
    // default to plain values, so only Label5 and Label6 need to pass them.
    return {.name = name, .kind = K::Label, .textColor = kBlack, .rect = r, .tabIndex = tab, .tabStop = false,
            .font = kArial25Bold, .align = align, .text = text, .tooltip = tip, .multiline = multiline};
}

ControlLayout timer(const char* name, RM mode, int period, int step = 0)
{
    // Timers take only a run mode, a period and a step; no rect or tab index is given for them.
    return {.name = name, .kind = K::Timer, .step = step, .runMode = mode, .period = period};
}
}  // namespace

WindowLayout Layouts::DocumentWindow(const char* title, int width, int height)
{
    // The window starts at the given width and height and can be resized between 64 and 32000 in
    // each direction. It has no full-screen button and does not open full screen.
    return {.width = width, .height = height, .minimumWidth = 64, .minimumHeight = 64, .maximumWidth = 32000,
            .maximumHeight = 32000, .title = title, .hasCloseButton = true, .hasMaximizeButton = true,
            .hasMinimizeButton = true, .hasFullScreenButton = false, .resizeable = true, .fullScreen = false,
            .defaultLocation = 2, .visible = true, .hasBackgroundColor = false};
}

const WindowLayout& Layouts::Window1Properties()
{
    // Static like every properties function: built once and returned by reference. Its width of
    // 1000 matches Separator1, which spans 0 to 1000.
    static const WindowLayout l = DocumentWindow("Corvalen, Inc.", 1000, 600);
    return l;
}

const std::vector<ControlLayout>& Layouts::Window1Controls()
{
    // Entries are listed in creation order, with the non-visual controls (timers and
    // SerialConnection1) mixed in without rects. Each run-value field and its slider share the
    // same x and a width of 138: RPM at 62, ROT at 249, PROT at 431, PAUSE at 614 and RAMP at 811.
    // The sliders sit at top 224, under fields that run from 147 to 212. SerialConnection1 runs at
    // 9600 baud with 8 data bits, no parity and one stop bit, and XON, CTS, DTR and RTS are all
    // off. START, STOP and the Timer button are built disabled.
    static const std::vector<ControlLayout> controls = {
        runField("RPMFLD", {62, 147, 138, 65}, 3, "9999", "MAX RPM 1000"),
        slider("RPMSlider", {62, 224, 138, 53}, 1, 1000),
        caption("Label1", {105, 97, 82, 44}, 2, "RPM"),
        {.name = "Label2", .kind = K::Label, .textColor = kBlack, .rect = {20, 20, 132, 33}, .tabIndex = 3,
         .tabStop = false, .font = kArial15Bold, .text = "Select COM Port :"},
        {.name = "Separator1", .kind = K::Separator, .rect = {0, 65, 1000, 20}, .tabIndex = 4},
        {.name = "DevicesPopupMenu", .kind = K::PopupMenu, .rect = {150, 25, 144, 33}, .tabIndex = 1,
         .font = kArial15Bold, .selectedRow = 0},
        {.name = "ConnectButton", .kind = K::Button, .rect = {327, 25, 129, 28}, .tabIndex = 2,
         .font = kArial15Bold, .text = "CONNECT", .isDefault = true},
        caption("Label3", {819, 97, 123, 44}, 6, "RAMPING"),
        {.name = "TextField2", .kind = K::TextField, .backgroundColor = kWhite, .textColor = kBlack,
         .rect = {20, 329, 132, 24}, .tabIndex = 7, .font = kSystem, .readOnly = true},
        timer("Timer1", RM::Multiple, 1000),
        runField("ROTFLD", {249, 147, 138, 65}, 4, "9999", ""),
        runField("PROTFLD", {431, 147, 138, 65}, 5, "9", "Value from 0 to 9"),
        runField("PAUSEFLD", {614, 147, 138, 65}, 6, "99999", kPauseTip),
        runField("RAMPFLD", {811, 147, 138, 65}, 7, "999", ""),
        caption("Label4", {249, 97, 146, 44}, 8, "ROTATIONS"),
        caption("Label5", {423, 85, 155, 56}, 9, "PARTIAL ROTATIONS", TextAlign::Center, true),
        caption("Label6", {614, 97, 138, 44}, 10, "PAUSE", TextAlign::Center, false, kPauseTip),
        slider("ROTSlider", {249, 224, 138, 30}, 11, 500),
        slider("PROTSlider", {431, 224, 138, 30}, 12, 9),
        slider("PAUSESlider", {614, 224, 138, 30}, 13, 32765),
        slider("RAMPSlider", {811, 224, 138, 30}, 14, 100),
        {.name = "SerialConnection1", .kind = K::SerialConnection,
         .serial = {.baud = BaudRate::Baud9600, .bits = DataBits::Data8, .parity = Parity::None,
                    .stopBit = StopBits::One, .xon = false, .cts = false, .dataTerminalReady = false,
                    .requestToSend = false}},
        timer("DeviceListUpdater", RM::Multiple, 250),
        timer("Welcome", RM::Off, 1000),
        {.name = "TextArea1", .kind = K::TextArea, .backgroundColor = kWhite, .textColor = kBlack,
         .rect = {20, 398, 960, 182}, .tabIndex = 15, .font = kSystem, .readOnly = false, .multiline = true,
         .verticalScrollbar = true, .horizontalScrollbar = false},
        {.name = "Label7", .kind = K::Label, .textColor = kBlack, .rect = {20, 308, 217, 20}, .tabIndex = 16,
         .tabStop = true, .font = kSystem, .text = "Serial command to send:"},
        {.name = "Button1", .kind = K::Button, .rect = {900, 373, 80, 24}, .tabIndex = 17, .font = kSystem,
         .text = "Clear", .isDefault = true},
        {.name = "STARTButton", .kind = K::BevelButton, .backgroundColor = 0x80FF80, .textColor = kBlack,
         .rect = {299, 308, 138, 45}, .tabIndex = 18, .enabled = false, .font = kCourier25Bold, .text = "START",
         .hasBackgroundColor = false},
        {.name = "STOPButton", .kind = K::BevelButton, .backgroundColor = 0xFF1B0F, .textColor = kBlack,
         .rect = {543, 308, 138, 45}, .tabIndex = 19, .enabled = false, .font = kCourier25Bold, .text = "STOP",
         .tooltip = "EMERGENCY STOP Press Space Bar", .hasBackgroundColor = false},
        {.name = "Button2", .kind = K::Button, .rect = {764, 373, 80, 24}, .tabIndex = 20, .enabled = false,
         .font = kSystem, .text = "Timer", .isDefault = true},
        timer("Timer2", RM::Off, 250, 1),
    };
    return controls;
}
