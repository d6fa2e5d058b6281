// The timed-run window's fixed values.

#include "resources/layouts/Layouts.h"

namespace {
using K = ControlKind;

constexpr QRgb kWhite = 0xFFFFFF;
constexpr QRgb kBlack = 0x000000;
constexpr FontSpec kArial40Bold{"Arial", 40, true};
constexpr FontSpec kArial25Bold{"Arial", 25, true};
constexpr FontSpec kArial20Bold{"Arial", 20, true};
constexpr FontSpec kArial14Bold{"Arial", 14, true};
// Used for the two colon labels between the digit pairs.
constexpr FontSpec kArial45Bold{"Arial", 45, true};

// One digit of hh:mm:ss: read-only, one character, "0" until written.
ControlLayout digitField(const char* name, int left, int tab)
{
    // Each digit field is one read-only character, with mask "9", a maximum of one character and a
    // starting value of "0". Six of them at top 84 make hh:mm:ss. In each pair the left digit sits
    // 41 to the left of the right one, for example SEC1FLD at 848 and SEC2FLD at 889.
    return {.name = name, .kind = K::TextField, .backgroundColor = kWhite, .textColor = kBlack,
            .rect = {left, 84, 38, 52}, .tabIndex = tab, .font = kArial40Bold, .align = TextAlign::Center,
            .text = "0", .mask = "9", .readOnly = true, .maximumCharacters = 1};
}

// A read-only field that shows one run value.
ControlLayout valueField(const char* name, int left, int tab, int step = 0)
{
    // Shares the digit fields' top of 84 and height of 52 but is 88 wide. The step is passed
    // through: 1 for PROT_FLD, PAUSE_FLD and RAMP_FLD, and 0 for RPM_FLD and ROT_FLD.
    return {.name = name, .kind = K::TextField, .step = step, .backgroundColor = kWhite, .textColor = kBlack,
            .rect = {left, 84, 88, 52}, .tabIndex = tab, .font = kArial25Bold, .align = TextAlign::Center,
            .readOnly = true};
}

// A "+" (top 59) or "-" (top 138) button of a digit column.
ControlLayout digitButton(const char* name, int left, bool up, int tab)
{
    // Takes its digit field's left edge and width of 38, so each column stacks "+" at 59 to 81,
    // the digit at 84 to 136 and "-" from 138.
    return {.name = name, .kind = K::Button, .rect = {left, up ? 59 : 138, 38, 22}, .tabIndex = tab,
            .font = kArial20Bold, .text = up ? "+" : "-", .isDefault = false};
}

ControlLayout label(const char* name, Rect r, int tab, bool tabStop, FontSpec font, const char* text,
                    TextAlign align, int step = 0, bool multiline = false)
{
    // Labels that leave out step and multiline get 0 and false; only Label8 passes both.
    return {.name = name, .kind = K::Label, .step = step, .textColor = kBlack, .rect = r, .tabIndex = tab,
            .tabStop = tabStop, .font = font, .align = align, .text = text, .multiline = multiline};
}

ControlLayout bevel(const char* name, QRgb face, Rect r, int tab, bool enabled, FontSpec font, const char* caption)
{
    // allowFocus follows enabled, so ColorBar, which is built disabled, also cannot take focus,
    // while START_BTN and STOP_BTN can. Every bevel gets step 1.
    return {.name = name, .kind = K::BevelButton, .step = 1, .backgroundColor = face, .textColor = kBlack,
            .rect = r, .tabIndex = tab, .enabled = enabled, .font = font, .text = caption,
            .hasBackgroundColor = false, .allowFocus = enabled};
}
}  // namespace

const WindowLayout& Layouts::Window2Properties()
{
    // Same title and 1000 by 600 size as the main window.
    static const WindowLayout l = DocumentWindow("Corvalen, Inc.", 1000, 600);
    return l;
}

const std::vector<ControlLayout>& Layouts::Window2Controls()
{
    // Entries are listed in creation order. The colon labels sit in the gaps between digit pairs:
    // at 713 between hours and minutes, and at 826 between minutes and seconds. The five value
    // fields run at 20, 120, 220, 320 and 420 under their captions. Label8's two-line "PARTIAL
    // ROTATIONS" starts at top 37 with height 35, so it ends at 72, level with Label4 and Label5
    // (52 plus 20). Timer1 is built Off with a period of 1000.
    static const std::vector<ControlLayout> controls = {
        {.name = "TextArea1", .kind = K::TextArea, .backgroundColor = kWhite, .textColor = kBlack,
         .rect = {20, 353, 422, 227}, .tabIndex = 0, .font = {"System", 0}, .readOnly = false, .multiline = true,
         .verticalScrollbar = true, .horizontalScrollbar = false},
        digitField("SEC2FLD", 889, 1),
        digitField("SEC1FLD", 848, 2),
        label("Label1", {826, 84, 19, 50}, 3, false, kArial45Bold, ":", TextAlign::Default),
        label("Label2", {848, 27, 86, 20}, 4, false, kArial20Bold, "Seconds", TextAlign::Default),
        {.name = "Timer1", .kind = K::Timer, .runMode = Timer::RunModes::Off, .period = 1000},
        digitField("MIN2FLD", 776, 5),
        digitField("MIN1FLD", 735, 6),
        label("Label3", {713, 84, 19, 50}, 7, false, kArial45Bold, ":", TextAlign::Default),
        digitField("HR2FLD", 663, 8),
        digitField("HR1FLD", 622, 9),
        digitButton("SECBTN2UP", 889, true, 10),
        digitButton("SECBTN2DWN", 889, false, 11),
        {.name = "EXIT_BTN", .kind = K::Button, .rect = {839, 490, 80, 22}, .tabIndex = 12, .font = {"System", 0},
         .text = "Exit", .isDefault = true},
        digitButton("SECBTN1UP", 848, true, 13),
        digitButton("SECBTN1DWN", 848, false, 14),
        digitButton("MINBTN2UP", 776, true, 15),
        digitButton("MINBTN2DWN", 776, false, 16),
        label("Label4", {20, 52, 88, 20}, 17, true, kArial14Bold, "RPM", TextAlign::Center),
        label("Label5", {120, 52, 88, 20}, 18, true, kArial14Bold, "ROTATIONS", TextAlign::Center),
        valueField("RPM_FLD", 20, 19),
        valueField("ROT_FLD", 120, 20),
        digitButton("MINBTN1UP", 735, true, 21),
        digitButton("MINBTN1DWN", 735, false, 22),
        label("Label6", {727, 27, 100, 20}, 23, true, kArial20Bold, "Minutes", TextAlign::Center),
        digitButton("HRBTN2UP", 663, true, 24),
        digitButton("HRBTN2DWN", 663, false, 25),
        digitButton("HRBTN1UP", 622, true, 26),
        digitButton("HRBTN1DWN", 622, false, 27),
        label("Label7", {622, 27, 79, 20}, 28, true, kArial20Bold, "Hours", TextAlign::Center),
        valueField("PROT_FLD", 220, 29, 1),
        valueField("PAUSE_FLD", 320, 30, 1),
        valueField("RAMP_FLD", 420, 31, 1),
        label("Label8", {220, 37, 88, 35}, 32, true, kArial14Bold, "PARTIAL\r\nROTATIONS", TextAlign::Center, 1, true),
        bevel("ColorBar", 0x00FF80, {454, 194, 60, 22}, 34, false, {"Consolas", 0}, ""),
        bevel("START_BTN", 0x00FF00, {364, 255, 113, 52}, 35, true, kArial25Bold, "S&TART"),
        bevel("STOP_BTN", 0xFF0000, {489, 255, 113, 52}, 36, true, kArial25Bold, "&STOP"),
    };
    return controls;
}
