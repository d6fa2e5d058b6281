// The About window's fixed values.

#include "resources/layouts/Layouts.h"

#include "resources/Pictures.h"

namespace {
using K = ControlKind;
}

// Lines are joined with CR LF, and a bare crlf between two lines leaves an empty line, so the text
// reads as three blocks separated by blank lines.
QString Layouts::MakerContactText()
{
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("Corvalen, Inc.") + crlf +                     //
           QStringLiteral("100 Example Road") + crlf +                   //
           QStringLiteral("Springfield, XX 00000") + QChar(0x200B) + crlf +  //
           crlf +                                                        //
           QStringLiteral("Phone:  +1 555 0100") + crlf +                //
           crlf +                                                        //
           QStringLiteral("E-Mail: info@corv.example");
}

const WindowLayout& Layouts::AboutWinProperties()
{
    // Built on the first call and kept in a function-local static, so every call returns a
    // reference to the same 600 by 400 layout.
    static const WindowLayout l = DocumentWindow("About", 600, 400);
    return l;
}

const std::vector<ControlLayout>& Layouts::AboutWinControls()
{
    // Kept static because the TextArea1 entry below stores contact.constData(), a pointer into
    // this array. The array must therefore live as long as the control list, which is also static.
    static const QByteArray contact = MakerContactText().toUtf8();
    // Label1 and Label2 both start at x 217, at tops 297 and 300. The 204-wide link box centres
    // the domain, so a short domain starts right of the 43-wide caption. Canvas1 is given the
    // picture function itself as its backdrop, not a picture.
    static const std::vector<ControlLayout> controls = {
        {.name = "Exit_Btn", .kind = K::Button, .rect = {260, 350, 80, 22}, .tabIndex = 0,
         .font = {"Arial", 0, true}, .text = "E&xit", .isDefault = false},
        {.name = "Label1", .kind = K::Label, .textColor = 0x0080FF, .rect = {217, 297, 204, 25}, .tabIndex = 1,
         .font = {"Arial", 20, false, false, true}, .align = TextAlign::Center, .text = kMakerWebDomain,
         .multiline = false, .selectable = true},
        {.name = "Label2", .kind = K::Label, .textColor = 0x000000, .rect = {217, 300, 43, 25}, .tabIndex = 2,
         .font = {"Arial", 15, true}, .align = TextAlign::Center, .text = "URL:", .multiline = false,
         .selectable = false},
        {.name = "Canvas1", .kind = K::Canvas, .rect = {62, 20, 462, 113}, .tabIndex = 3, .allowFocus = false,
         .backdrop = CorvalenLogo2019460_112},
        {.name = "TextArea1", .kind = K::TextArea, .backgroundColor = 0xE1E1E1, .textColor = 0x000000,
         .rect = {148, 145, 320, 140}, .tabIndex = 4, .font = {"Arial", 15, true}, .text = contact.constData(),
         .readOnly = true, .multiline = true, .verticalScrollbar = false, .horizontalScrollbar = false},
    };
    return controls;
}
