// The About window's fixed values.

#include "resources/layouts/Layouts.h"

#include "about/About_Win.h"

namespace {
using K = ControlKind;
}

const WindowLayout& Layouts::AboutWinProperties()
{
    static const WindowLayout l = DocumentWindow("About", 600, 400);
    return l;
}

const std::vector<ControlLayout>& Layouts::AboutWinControls()
{
    static const QByteArray contact = About_Win::ContactText().toUtf8();
    static const std::vector<ControlLayout> controls = {
        {.name = "Exit_Btn", .kind = K::Button, .rect = {260, 350, 80, 22}, .tabIndex = 0,
         .font = {"Arial", 0, true}, .text = "E&xit", .isDefault = false, .isCancel = false,
         .events = {KELMORA_ON(DesktopButton, Pressed, About_Win, Exit_Btn_Pressed)}},
        {.name = "Label1", .kind = K::Label, .textColor = 0x0080FF, .rect = {217, 297, 204, 25}, .tabIndex = 1,
         .font = {"Arial", 20, false, false, true}, .align = TextAlign::Center, .text = About_Win::kWebDomain,
         .multiline = false, .selectable = true,
         .events = {OnMouseDown(&About_Win::Label1_MouseDown, "Label1_MouseDown")}},
        {.name = "Label2", .kind = K::Label, .textColor = 0x000000, .rect = {217, 300, 43, 25}, .tabIndex = 2,
         .font = {"Arial", 15, true}, .align = TextAlign::Center, .text = "URL:", .multiline = false,
         .selectable = false},
        {.name = "Canvas1", .kind = K::Canvas, .rect = {62, 20, 462, 113}, .tabIndex = 3, .allowFocus = false,
         .transparent = true, .backdrop = CorvalenLogo2019460_112},
        {.name = "TextArea1", .kind = K::TextArea, .backgroundColor = 0xE1E1E1, .textColor = 0x000000,
         .rect = {148, 145, 320, 140}, .tabIndex = 4, .font = {"Arial", 15, true}, .text = contact.constData(),
         .readOnly = true, .multiline = true, .verticalScrollbar = false, .horizontalScrollbar = false,
         .spellChecking = true},
    };
    return controls;
}
