#include "about/About_Win.h"

#include "resources/layouts/Layouts.h"
#include "toolkit/Platform.h"

// The link's text is centred in a box whose left end carries the "URL:"
// caption; the domain is kept short enough to start right of that caption.
const char* const About_Win::kWebDomain = "corv.example";
const char* const About_Win::kWebPage = "https://corv.example/";

QString About_Win::ContactText()
{
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("Corvalen, Inc.") + crlf +            //
           QStringLiteral("100 Example Road") + crlf +          //
           QStringLiteral("Springfield, XX 00000") + QChar(0x200B) + crlf +  //
           crlf +                                               //
           QStringLiteral("Phone:  +1 555 0100") + crlf +       //
           crlf +                                               //
           QStringLiteral("E-Mail: info@corv.example");
}

PicturePtr CorvalenLogo2019460_112()
{
    static bool initialised = false;
    static PicturePtr pic;
    if (!initialised) {
        initialised = true;
        pic = nullptr;
    }
    if (pic)
        return pic;
    pic = Picture::OpenFilesFromApp_({QStringLiteral("CorvalenLogo2019460_112.png")});
    return pic;
}

About_Win::About_Win() : DesktopWindow(QStringLiteral("About_Win.About_Win")) {}

About_Win* About_Win::About_Win_()
{
    return ImplicitWindow<About_Win>("About_Win.About_Win");
}

bool About_Win::IsEventImplemented(const QString& eventName) const
{
    return RuntimeIsEventHandled_(this, QStringLiteral("About_Win"), eventName, true);
}

void About_Win::Layout()
{
    SetBackgroundColor(0xFFFFFF);
    SetProperties_(Layouts::AboutWinProperties());
}

void About_Win::CreateControls()
{
    CreateControls0_();
}

void About_Win::CreateControls0_()
{
    CreateControlsFrom(*this, Layouts::AboutWinControls(), 0);
}

DesktopButton* About_Win::Exit_Btn() const { return ControlAs<DesktopButton>(QStringLiteral("Exit_Btn")); }
DesktopLabel* About_Win::Label1() const { return ControlAs<DesktopLabel>(QStringLiteral("Label1")); }
DesktopLabel* About_Win::Label2() const { return ControlAs<DesktopLabel>(QStringLiteral("Label2")); }
DesktopCanvas* About_Win::Canvas1() const { return ControlAs<DesktopCanvas>(QStringLiteral("Canvas1")); }
DesktopTextArea* About_Win::TextArea1() const { return ControlAs<DesktopTextArea>(QStringLiteral("TextArea1")); }

void About_Win::Exit_Btn_Pressed(DesktopButton*)
{
    About_Win_()->Close();
}

bool About_Win::Label1_MouseDown(DesktopLabel*, qint64, qint64)
{
    ShowURL(QString::fromLatin1(kWebPage));
    return false;
}
