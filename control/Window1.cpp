/*
 * Runs the main control window. It builds its controls from two passes over a layout table and
 * binds each control event to a handler here. The handlers keep each field, its slider and its
 * Module1 run value in step, and a single-shot Timer1 refreshes the motion-line preview. The
 * serial link is toggled by Connect, whose state is read back from the ConnectButton caption.
 * While disconnected, DeviceListUpdater keeps polling the port list; a successful connect stops it
 * and arms Welcome, which sends one stop line. START and STOP write the device lines, and the
 * replies go to the log only once a CR LF has arrived.
 */
#include "control/Window1.h"

#include "about/About_Win.h"
#include "app/MainMenuBar.h"
#include "control/Commands.h"
#include "control/Module1.h"
#include "resources/layouts/Layouts.h"
#include "timed/Window2.h"
#include "toolkit/Events.h"
#include "toolkit/Layout.h"
#include "toolkit/Menu.h"
#include "toolkit/Platform.h"
#include "toolkit/StopKeys.h"
#include "toolkit/Text.h"

namespace {
// When the ConnectButton caption equals this text, the window counts as connected; Connect and the
// error handler both test it.
const QString kDisconnect = QStringLiteral("Disconnect");
// The reply terminator whose arrival releases the buffered replies to the log.
const QByteArray kCrLf("\r\n");
}  // namespace

Window1::Window1() : DesktopWindow(QStringLiteral("Window1.Window1")) {}

// Handlers in this file reach the window through this accessor as well as through this pointer.
Window1* Window1::Window1_()
{
    return ImplicitWindow<Window1>("Window1.Window1");
}

bool Window1::IsEventImplemented(const QString& eventName) const
{
    return RuntimeIsEventHandled_(this, QStringLiteral("Window1"), eventName, true);
}

// ------------------------------------------------------------- construction

void Window1::Layout()
{
    SetBackgroundColor(0xFFFFFF);
    SetMenuBar(MainMenuBar::MainMenuBar_());
    SetProperties_(Layouts::Window1Properties());
}

void Window1::CreateControls()
{
    CreateControls0_();
    CreateControls1_();
    BindControlEvents_();
}

void Window1::CreateControls0_()
{
    // Passes 0 and 1 read the same layout table; the events are bound only after both have run.
    CreateControlsFrom(*this, Layouts::Window1Controls(), 0);
}

void Window1::CreateControls1_()
{
    CreateControlsFrom(*this, Layouts::Window1Controls(), 1);
}

void Window1::BindControlEvents_()
{
    // Each pairing here is served by the method named Control_Event further down.
    KELMORA_ON(RPMFLD, TextChanged);
    KELMORA_ON(RPMFLD, KeyUp);
    KELMORA_ON(RPMSlider, ValueChanged);
    KELMORA_ON(DevicesPopupMenu, SelectionChanged);
    KELMORA_ON(ConnectButton, Pressed);
    KELMORA_ON(Timer1, Action);
    KELMORA_ON(ROTFLD, TextChanged);
    KELMORA_ON(ROTFLD, KeyUp);
    KELMORA_ON(PROTFLD, TextChanged);
    KELMORA_ON(PROTFLD, KeyUp);
    KELMORA_ON(PAUSEFLD, TextChanged);
    KELMORA_ON(PAUSEFLD, KeyUp);
    KELMORA_ON(RAMPFLD, TextChanged);
    KELMORA_ON(RAMPFLD, KeyUp);
    KELMORA_ON(ROTSlider, ValueChanged);
    KELMORA_ON(PROTSlider, ValueChanged);
    KELMORA_ON(PAUSESlider, ValueChanged);
    KELMORA_ON(RAMPSlider, ValueChanged);
    KELMORA_ON(SerialConnection1, DataReceived);
    KELMORA_ON(SerialConnection1, Error);
    KELMORA_ON(DeviceListUpdater, Action);
    KELMORA_ON(Welcome, Action);
    KELMORA_ON(Button1, Pressed);
    KELMORA_ON(STARTButton, Pressed);
    KELMORA_ON(STOPButton, Pressed);
    KELMORA_ON(Button2, Pressed);
    KELMORA_ON(Timer2, Action);
}

// -------------------------------------------------------- control accessors

// clang-format off
DesktopTextField* Window1::RPMFLD() const { return ControlAs<DesktopTextField>(QStringLiteral("RPMFLD")); }
// Each accessor looks its control up by name on every call instead of keeping a pointer.
DesktopSlider* Window1::RPMSlider() const { return ControlAs<DesktopSlider>(QStringLiteral("RPMSlider")); }
DesktopLabel* Window1::Label1() const { return ControlAs<DesktopLabel>(QStringLiteral("Label1")); }
DesktopLabel* Window1::Label2() const { return ControlAs<DesktopLabel>(QStringLiteral("Label2")); }
DesktopSeparator* Window1::Separator1() const { return ControlAs<DesktopSeparator>(QStringLiteral("Separator1")); }
DesktopPopupMenu* Window1::DevicesPopupMenu() const { return ControlAs<DesktopPopupMenu>(QStringLiteral("DevicesPopupMenu")); }
DesktopButton* Window1::ConnectButton() const { return ControlAs<DesktopButton>(QStringLiteral("ConnectButton")); }
DesktopLabel* Window1::Label3() const { return ControlAs<DesktopLabel>(QStringLiteral("Label3")); }
DesktopTextField* Window1::TextField2() const { return ControlAs<DesktopTextField>(QStringLiteral("TextField2")); }
Timer* Window1::Timer1() const { return ControlAs<Timer>(QStringLiteral("Timer1")); }
DesktopTextField* Window1::ROTFLD() const { return ControlAs<DesktopTextField>(QStringLiteral("ROTFLD")); }
DesktopTextField* Window1::PROTFLD() const { return ControlAs<DesktopTextField>(QStringLiteral("PROTFLD")); }
DesktopTextField* Window1::PAUSEFLD() const { return ControlAs<DesktopTextField>(QStringLiteral("PAUSEFLD")); }
DesktopTextField* Window1::RAMPFLD() const { return ControlAs<DesktopTextField>(QStringLiteral("RAMPFLD")); }
DesktopLabel* Window1::Label4() const { return ControlAs<DesktopLabel>(QStringLiteral("Label4")); }
DesktopLabel* Window1::Label5() const { return ControlAs<DesktopLabel>(QStringLiteral("Label5")); }
DesktopLabel* Window1::Label6() const { return ControlAs<DesktopLabel>(QStringLiteral("Label6")); }
DesktopSlider* Window1::ROTSlider() const { return ControlAs<DesktopSlider>(QStringLiteral("ROTSlider")); }
DesktopSlider* Window1::PROTSlider() const { return ControlAs<DesktopSlider>(QStringLiteral("PROTSlider")); }
DesktopSlider* Window1::PAUSESlider() const { return ControlAs<DesktopSlider>(QStringLiteral("PAUSESlider")); }
DesktopSlider* Window1::RAMPSlider() const { return ControlAs<DesktopSlider>(QStringLiteral("RAMPSlider")); }
SerialConnection* Window1::SerialConnection1() const { return ControlAs<SerialConnection>(QStringLiteral("SerialConnection1")); }
Timer* Window1::DeviceListUpdater() const { return ControlAs<Timer>(QStringLiteral("DeviceListUpdater")); }
Timer* Window1::Welcome() const { return ControlAs<Timer>(QStringLiteral("Welcome")); }
DesktopTextArea* Window1::TextArea1() const { return ControlAs<DesktopTextArea>(QStringLiteral("TextArea1")); }
DesktopLabel* Window1::Label7() const { return ControlAs<DesktopLabel>(QStringLiteral("Label7")); }
DesktopButton* Window1::Button1() const { return ControlAs<DesktopButton>(QStringLiteral("Button1")); }
DesktopBevelButton* Window1::STARTButton() const { return ControlAs<DesktopBevelButton>(QStringLiteral("STARTButton")); }
DesktopBevelButton* Window1::STOPButton() const { return ControlAs<DesktopBevelButton>(QStringLiteral("STOPButton")); }
DesktopButton* Window1::Button2() const { return ControlAs<DesktopButton>(QStringLiteral("Button2")); }
Timer* Window1::Timer2() const { return ControlAs<Timer>(QStringLiteral("Timer2")); }
// clang-format on

// ------------------------------------------------ run values and the preview

void Window1::fieldChanged(DesktopTextField* field, qint64& value, DesktopSlider* slider)
{
    // Stores the parsed field text in the run value and moves the slider to it. Unlike
    // sliderChanged, this does not start Timer1 itself.
    value = StringToInteger(field->Text());
    slider->SetValue(value);
}

void Window1::sliderChanged(DesktopSlider* slider, qint64& value, DesktopTextField* field)
{
    // The slider is the source here: its value goes to the run value and back to the field as
    // plain decimal. The preview is refreshed later by a single Timer1 tick.
    value = slider->Value();
    field->SetText(QString::number(value));
    Timer1()->SetRunMode(Timer::RunModes::Single);
}

void Window1::fieldKeyUp(DesktopTextField* field)
{
    field->SetSelectionStart(4);
}

// clang-format off
void Window1::RPMFLD_TextChanged(DesktopTextField*) { fieldChanged(RPMFLD(), Module1::RPM, RPMSlider()); }
void Window1::RPMFLD_KeyUp(DesktopTextField*, const QString&) { fieldKeyUp(RPMFLD()); }
void Window1::RPMSlider_ValueChanged(DesktopSlider* sender) { sliderChanged(sender, Module1::RPM, RPMFLD()); }
void Window1::ROTFLD_TextChanged(DesktopTextField*) { fieldChanged(ROTFLD(), Module1::ROT, ROTSlider()); }
void Window1::ROTFLD_KeyUp(DesktopTextField*, const QString&) { fieldKeyUp(ROTFLD()); }
void Window1::PROTFLD_TextChanged(DesktopTextField*) { fieldChanged(PROTFLD(), Module1::PROT, PROTSlider()); }
void Window1::PROTFLD_KeyUp(DesktopTextField*, const QString&) { fieldKeyUp(PROTFLD()); }
void Window1::PAUSEFLD_TextChanged(DesktopTextField*) { fieldChanged(PAUSEFLD(), Module1::PAUSE, PAUSESlider()); }
void Window1::PAUSEFLD_KeyUp(DesktopTextField*, const QString&) { fieldKeyUp(PAUSEFLD()); }
void Window1::RAMPFLD_TextChanged(DesktopTextField*) { fieldChanged(RAMPFLD(), Module1::RAMP, RAMPSlider()); }
void Window1::RAMPFLD_KeyUp(DesktopTextField*, const QString&) { fieldKeyUp(RAMPFLD()); }
void Window1::ROTSlider_ValueChanged(DesktopSlider* sender) { sliderChanged(sender, Module1::ROT, ROTFLD()); }
void Window1::PROTSlider_ValueChanged(DesktopSlider* sender) { sliderChanged(sender, Module1::PROT, PROTFLD()); }
void Window1::PAUSESlider_ValueChanged(DesktopSlider* sender) { sliderChanged(sender, Module1::PAUSE, PAUSEFLD()); }
void Window1::RAMPSlider_ValueChanged(DesktopSlider* sender) { sliderChanged(sender, Module1::RAMP, RAMPFLD()); }
// clang-format on

void Window1::Timer1_Action(Timer* sender)
{
    TextField2()->SetText(QString());
    // The preview shows the main window's form, LF included, built from the run values as they are
    // at this tick.
    TextField2()->SetText(QString::fromLatin1(Commands::MotionCommand(LineForm::MainWindow)));
    // Turned off after firing, so each slider change gives one refresh.
    sender->SetRunMode(Timer::RunModes::Off);
}

// ------------------------------------------------------------- serial link

void Window1::DevicesPopupMenu_SelectionChanged(DesktopPopupMenu* sender, const QString&)
{
    // Connect is enabled only while a row is selected; -1 means no row is selected.
    ConnectButton()->setEnabled(sender->SelectedRowIndex() != -1);
}

void Window1::ConnectButton_Pressed(DesktopButton*)
{
    Connect();
}

void Window1::DeviceListUpdater_Action(Timer*)
{
    DesktopPopupMenu* list = DevicesPopupMenu();
    const qint64 oldCount = list->RowCount();
    // Rebuilds only when the number of ports changes. If one device is swapped for another, the
    // count stays equal and the old rows remain.
    if (oldCount == SerialDevice::Count())
        return;
    list->RemoveAllRows();
    // Reads up to LastIndex, but stops early if a port is gone by the time At is called.
    for (qint64 i = 0; i <= SerialDevice::LastIndex(); ++i) {
        const std::optional<SerialDevice> device = SerialDevice::At(i);
        if (!device)
            break;  // the device vanished between the two reads
        list->AddRow(device->Name());
    }
    // After the list shrinks, the first row is selected; after it grows, the last row is.
    if (SerialDevice::Count() < oldCount)
        list->SetSelectedRowIndex(0);
    else
        list->SetSelectedRowIndex(list->LastRowIndex());
}

void Window1::Welcome_Action(Timer*)
{
    // Sends one stop line with LF; Connect arms this timer once after each successful connect.
    SerialConnection1()->Write(Commands::StopCommand(LineForm::MainWindow));
}

void Window1::SerialConnection1_DataReceived(SerialConnection* sender)
{
    // Replies are released only once a CR LF pair has arrived; then all that
    // is buffered goes to the log, in order.
    if (sender->LookAheadIndexOf(kCrLf) == -1)
        return;
    // ReadAll hands over everything buffered, including a partial reply after the CR LF:
    // "OK\r\nPAR" goes to the log in one append.
    TextArea1()->AppendText(sender->ReadAll());
}

void Window1::SerialConnection1_Error(SerialConnection* sender, const RuntimeException&)
{
    // Tracks this window across the message box's event loop.
    const QPointer<Window1> self(this);
    System::Beep();
    MessageBox(QStringLiteral("An error occured while reading data from the device."));
    // The box ran the event loop: this window may have ended meanwhile.
    if (!self)
        return;
    // A lost adapter: the connection has closed the port, so the window must
    // not go on looking connected.
    if (!sender->IsConnected() && ConnectButton()->Caption() == kDisconnect)
        disconnectLink();
}

void Window1::disconnectLink()
{
    // Closes the port, puts the controls back in their disconnected state and restarts the
    // port-list poll in repeating mode.
    SerialConnection1()->Close();
    ConnectButton()->SetCaption(QStringLiteral("Connect"));
    DevicesPopupMenu()->setEnabled(true);
    STARTButton()->setEnabled(false);
    STARTButton()->SetHasBackgroundColor(false);
    STOPButton()->setEnabled(false);
    STOPButton()->SetHasBackgroundColor(false);
    Button2()->setEnabled(false);
    DeviceListUpdater()->SetRunMode(Timer::RunModes::Multiple);
}

void Window1::Connect()
{
    // Connect toggles: while connected, it disconnects and returns.
    if (ConnectButton()->Caption() == kDisconnect) {
        disconnectLink();
        return;
    }

    // The device the selected row names, looked up by that name: the device
    // list may have changed since the rows were last filled.
    const qint64 row = DevicesPopupMenu()->SelectedRowIndex();
    SerialConnection1()->SetDevice(row < 0 ? std::nullopt : SerialDevice::Named(DevicesPopupMenu()->RowTextAt(row)));
    try {
        // Connect may throw IOException. Every change below it runs only on success, so a failure
        // leaves the window disconnected and still polling.
        SerialConnection1()->Connect();
        DevicesPopupMenu()->setEnabled(false);
        DeviceListUpdater()->SetRunMode(Timer::RunModes::Off);
        ConnectButton()->SetCaption(kDisconnect);
        // The greeting stop line follows once through Welcome.
        Welcome()->SetRunMode(Timer::RunModes::Single);
        STARTButton()->setEnabled(true);
        STARTButton()->SetHasBackgroundColor(true);
        // STOP stays disabled until START is used.
        Button2()->setEnabled(true);
    } catch (const IOException&) {
        System::Beep();
        MessageBox(QStringLiteral("The selected serial device could not be opened."));
    }
}

// ----------------------------------------------------------- START and STOP

void Window1::START()
{
    SerialConnection1()->Write(Commands::MotionCommand(LineForm::MainWindow));
    // After the first START the caption reads Update, and pressing it again resends the current
    // run values.
    STARTButton()->SetCaption(QStringLiteral("Update"));
    STOPButton()->setEnabled(true);
    STOPButton()->SetHasBackgroundColor(true);
}

void Window1::STOP()
{
    // Also called from Button2 and from the stop keys, so the stop line is written even while the
    // STOP button is disabled.
    SerialConnection1()->Write(Commands::StopCommand(LineForm::MainWindow));
    STARTButton()->SetCaption(QStringLiteral("START"));
    STOPButton()->SetHasBackgroundColor(false);
    STOPButton()->setEnabled(false);
}

void Window1::STARTButton_Pressed(DesktopBevelButton*)
{
    START();
    // One Timer2 tick later, the focus returns to Clear.
    Timer2()->SetRunMode(Timer::RunModes::Single);
}

void Window1::STOPButton_Pressed(DesktopBevelButton*)
{
    STOP();
}

// ---------------------------------------------------------- keys and buttons

bool Window1::Event_KeyDown(const QString& key)
{
    // The keys act on the window from Window1_(), while the Timer2 restart below goes through this
    // pointer, which is guarded by alive.
    Window1* self = Window1_();
    // Connecting may show a message box, whose event loop may end this
    // window.
    const QPointer<Window1> alive(this);
    // AscB gives the key's first character code. 'a' toggles the connection directly, 'A' presses
    // ConnectButton so its Pressed handler runs, s and S start, and the stop keys stop. Any other
    // key returns false and is left unhandled.
    const int k = AscB(key);
    if (k == 'a')
        self->Connect();
    else if (k == 'A')
        ConnectButton()->Press();
    else if (k == 's' || k == 'S')
        self->START();
    else if (IsStopKey(key))  // d, D, space
        self->STOP();
    else
        return false;
    // After any handled key, a single Timer2 tick puts the focus back on Clear, unless the window
    // ended during a message box.
    if (alive)
        Timer2()->SetRunMode(Timer::RunModes::Single);
    return true;
}

void Window1::Timer2_Action(Timer*)
{
    Button1()->setFocus(Qt::OtherFocusReason);
}

void Window1::Button1_Pressed(DesktopButton*)
{
    // Clear empties the reply log.
    TextArea1()->SetText(QString());
}

void Window1::Button2_Pressed(DesktopButton*)
{
    // The stop line is written first, then the main window hides and the timed-run window shows.
    STOP();
    Window1_()->Hide();
    Window2::Window2_()->Show();
}

// -------------------------------------------------------------- menu items

DesktopMenuItem* Window1::menuItem(const char* name) const
{
    // Looks menu items up by name in the window's menu bar on every call.
    return NilCheck(MenuBar(), "MenuBar")->Lookup_(QString::fromLatin1(name));
}

// clang-format off
DesktopMenuItem* Window1::HelpMenu() const { return menuItem("HelpMenu"); }
DesktopMenuItem* Window1::AboutItem() const { return menuItem("AboutItem"); }
DesktopMenuItem* Window1::EditMenu() const { return menuItem("EditMenu"); }
DesktopMenuItem* Window1::EditSelectAll() const { return menuItem("EditSelectAll"); }
DesktopMenuItem* Window1::EditSeparator2() const { return menuItem("EditSeparator2"); }
DesktopMenuItem* Window1::EditClear() const { return menuItem("EditClear"); }
DesktopMenuItem* Window1::EditPaste() const { return menuItem("EditPaste"); }
DesktopMenuItem* Window1::EditCopy() const { return menuItem("EditCopy"); }
DesktopMenuItem* Window1::EditCut() const { return menuItem("EditCut"); }
DesktopMenuItem* Window1::EditSeparator1() const { return menuItem("EditSeparator1"); }
DesktopMenuItem* Window1::EditUndo() const { return menuItem("EditUndo"); }
DesktopMenuItem* Window1::FileMenu() const { return menuItem("FileMenu"); }
// clang-format on

DesktopQuitMenuItem* Window1::FileQuit() const
{
    DesktopMenuItem* item = menuItem("FileQuit");
    // A missing item gives nullptr, while an item of the wrong type throws TypeMismatchException.
    if (!item)
        return nullptr;
    auto* quit = qobject_cast<DesktopQuitMenuItem*>(item);
    if (!quit)
        throw TypeMismatchException(QStringLiteral("FileQuit is not a DesktopQuitMenuItem"));
    return quit;
}

void Window1::AddMenuHandlers(QObject* handlerObject)
{
    // The handler object must be a Window1, and AboutItem is the only item given a handler here.
    auto* w = dynamic_cast<Window1*>(handlerObject);
    if (!w)
        throw TypeMismatchException(QStringLiteral("the menu handler object is not a Window1"));
    AddMenuHandler_(QStringLiteral("AboutItem"), [w] { return w->AboutItem_Action_(); });
}

bool Window1::AboutItem_Action_()
{
    About_Win::About_Win_()->Show();
    return true;
}
