#include "about/About_Win.h"

#include "control/Window1.h"
#include "resources/layouts/Layouts.h"
#include "toolkit/Events.h"
#include "toolkit/Platform.h"
#include "toolkit/StopKeys.h"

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
    BindControlEvents_();
}

void About_Win::CreateControls0_()
{
    CreateControlsFrom(*this, Layouts::AboutWinControls(), 0);
}

void About_Win::BindControlEvents_()
{
    KELMORA_ON(Exit_Btn, Pressed);
    BindMouseDown(this, Label1(), &About_Win::Label1_MouseDown, "Label1_MouseDown");
}

// clang-format off
DesktopButton* About_Win::Exit_Btn() const { return ControlAs<DesktopButton>(QStringLiteral("Exit_Btn")); }
DesktopLabel* About_Win::Label1() const { return ControlAs<DesktopLabel>(QStringLiteral("Label1")); }
DesktopLabel* About_Win::Label2() const { return ControlAs<DesktopLabel>(QStringLiteral("Label2")); }
DesktopCanvas* About_Win::Canvas1() const { return ControlAs<DesktopCanvas>(QStringLiteral("Canvas1")); }
DesktopTextArea* About_Win::TextArea1() const { return ControlAs<DesktopTextArea>(QStringLiteral("TextArea1")); }
// clang-format on

void About_Win::Exit_Btn_Pressed(DesktopButton*)
{
    About_Win_()->Close();
}

bool About_Win::Label1_MouseDown(DesktopLabel*, qint64, qint64)
{
    ShowURL(QString::fromLatin1(Layouts::kMakerWebPage));
    return false;
}

bool About_Win::Event_KeyDown(const QString& key)
{
    if (!IsStopKey(key))  // d, D, space
        return false;
    // The About window may stay open in front during a run: an emergency
    // stop typed there must not be lost. It goes to the window that runs the
    // device: the timed-run window while there is one (the main window is
    // hidden then), as if typed there; otherwise the main window. It never
    // builds a window.
    if (DesktopWindow* timed = GetImplicitDesktopWindow_(QStringLiteral("Window2.Window2")))
        return timed->RaiseKeyDown(key);
    auto* main = dynamic_cast<Window1*>(GetImplicitDesktopWindow_(QStringLiteral("Window1.Window1")));
    if (!main)
        return false;
    main->STOP();
    return true;
}
