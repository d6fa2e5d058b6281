/*
 * The timed-run window. Its accessor keeps one live window under the key "Window2.Window2".
 * Construction sets the layout properties, builds the controls in two passes and binds their
 * events. The twelve digit buttons and each Timer1 tick change the countdown digits in Module2,
 * then write them back into the digit fields. START and STOP switch the timer, the lamp and the
 * log, and send their commands through Window1's serial connection. The digits outlive the window:
 * EXIT clears them, but the close box does not, and each opening copies the run values from
 * Module1.
 */
#include "timed/Window2.h"

#include "control/Commands.h"
#include "control/Module1.h"
#include "control/Window1.h"
#include "resources/layouts/Layouts.h"
#include "timed/Module2.h"
#include "toolkit/Events.h"
#include "toolkit/Platform.h"
#include "toolkit/StopKeys.h"

namespace {
// Lamp colours for ColorBar: green while a run counts down, red once it is stopped by hand or the
// time is up.
constexpr QRgb kGreen = 0x00FF00;
constexpr QRgb kRed = 0xFF0000;

// Plain base-10 text with no padding, so 5 shows as "5", not "05"; the digit fields and the log's
// time stamp both rely on this.
QString decimal(qint64 v)
{
    return QString::number(v);
}
}  // namespace

Window2::Window2() : DesktopWindow(QStringLiteral("Window2.Window2")) {}

// Returns the live Window2 as it is, hidden or not; only when none is live does it build a new one
// in its start state.
Window2* Window2::Window2_()
{
    return ImplicitWindow<Window2>("Window2.Window2");
}

bool Window2::IsEventImplemented(const QString& eventName) const
{
    return RuntimeIsEventHandled_(this, QStringLiteral("Window2"), eventName, true);
}

// ------------------------------------------------------------- construction

void Window2::Layout()
{
    SetBackgroundColor(0xFFFFFF);
    SetProperties_(Layouts::Window2Properties());
}

void Window2::CreateControls()
{
    // Both passes read the same control list; binding runs after them so that each control it
    // names already exists.
    CreateControls0_();
    CreateControls1_();
    BindControlEvents_();
}

void Window2::CreateControls0_()
{
    CreateControlsFrom(*this, Layouts::Window2Controls(), 0);
}

void Window2::CreateControls1_()
{
    CreateControlsFrom(*this, Layouts::Window2Controls(), 1);
}

void Window2::BindControlEvents_()
{
    // Each line ties a control's event to the handler named control_event, such as Timer1_Action.
    KELMORA_ON(Timer1, Action);
    KELMORA_ON(SECBTN2UP, Pressed);
    KELMORA_ON(SECBTN2DWN, Pressed);
    KELMORA_ON(EXIT_BTN, Pressed);
    KELMORA_ON(SECBTN1UP, Pressed);
    KELMORA_ON(SECBTN1DWN, Pressed);
    KELMORA_ON(MINBTN2UP, Pressed);
    KELMORA_ON(MINBTN2DWN, Pressed);
    KELMORA_ON(MINBTN1UP, Pressed);
    KELMORA_ON(MINBTN1DWN, Pressed);
    KELMORA_ON(HRBTN2UP, Pressed);
    KELMORA_ON(HRBTN2DWN, Pressed);
    KELMORA_ON(HRBTN1UP, Pressed);
    KELMORA_ON(HRBTN1DWN, Pressed);
    KELMORA_ON(START_BTN, Pressed);
    KELMORA_ON(STOP_BTN, Pressed);
}

// -------------------------------------------------------- control accessors

// clang-format off
DesktopTextArea* Window2::TextArea1() const { return ControlAs<DesktopTextArea>(QStringLiteral("TextArea1")); }
// Each accessor looks its control up by name on every call, so nothing is cached across a rebuild
// of the window.
DesktopTextField* Window2::SEC2FLD() const { return ControlAs<DesktopTextField>(QStringLiteral("SEC2FLD")); }
DesktopTextField* Window2::SEC1FLD() const { return ControlAs<DesktopTextField>(QStringLiteral("SEC1FLD")); }
DesktopLabel* Window2::Label1() const { return ControlAs<DesktopLabel>(QStringLiteral("Label1")); }
DesktopLabel* Window2::Label2() const { return ControlAs<DesktopLabel>(QStringLiteral("Label2")); }
Timer* Window2::Timer1() const { return ControlAs<Timer>(QStringLiteral("Timer1")); }
DesktopTextField* Window2::MIN2FLD() const { return ControlAs<DesktopTextField>(QStringLiteral("MIN2FLD")); }
DesktopTextField* Window2::MIN1FLD() const { return ControlAs<DesktopTextField>(QStringLiteral("MIN1FLD")); }
DesktopLabel* Window2::Label3() const { return ControlAs<DesktopLabel>(QStringLiteral("Label3")); }
DesktopTextField* Window2::HR2FLD() const { return ControlAs<DesktopTextField>(QStringLiteral("HR2FLD")); }
DesktopTextField* Window2::HR1FLD() const { return ControlAs<DesktopTextField>(QStringLiteral("HR1FLD")); }
DesktopButton* Window2::SECBTN2UP() const { return ControlAs<DesktopButton>(QStringLiteral("SECBTN2UP")); }
DesktopButton* Window2::SECBTN2DWN() const { return ControlAs<DesktopButton>(QStringLiteral("SECBTN2DWN")); }
DesktopButton* Window2::EXIT_BTN() const { return ControlAs<DesktopButton>(QStringLiteral("EXIT_BTN")); }
DesktopButton* Window2::SECBTN1UP() const { return ControlAs<DesktopButton>(QStringLiteral("SECBTN1UP")); }
DesktopButton* Window2::SECBTN1DWN() const { return ControlAs<DesktopButton>(QStringLiteral("SECBTN1DWN")); }
DesktopButton* Window2::MINBTN2UP() const { return ControlAs<DesktopButton>(QStringLiteral("MINBTN2UP")); }
DesktopButton* Window2::MINBTN2DWN() const { return ControlAs<DesktopButton>(QStringLiteral("MINBTN2DWN")); }
DesktopLabel* Window2::Label4() const { return ControlAs<DesktopLabel>(QStringLiteral("Label4")); }
DesktopLabel* Window2::Label5() const { return ControlAs<DesktopLabel>(QStringLiteral("Label5")); }
DesktopTextField* Window2::RPM_FLD() const { return ControlAs<DesktopTextField>(QStringLiteral("RPM_FLD")); }
DesktopTextField* Window2::ROT_FLD() const { return ControlAs<DesktopTextField>(QStringLiteral("ROT_FLD")); }
DesktopButton* Window2::MINBTN1UP() const { return ControlAs<DesktopButton>(QStringLiteral("MINBTN1UP")); }
DesktopButton* Window2::MINBTN1DWN() const { return ControlAs<DesktopButton>(QStringLiteral("MINBTN1DWN")); }
DesktopLabel* Window2::Label6() const { return ControlAs<DesktopLabel>(QStringLiteral("Label6")); }
DesktopButton* Window2::HRBTN2UP() const { return ControlAs<DesktopButton>(QStringLiteral("HRBTN2UP")); }
DesktopButton* Window2::HRBTN2DWN() const { return ControlAs<DesktopButton>(QStringLiteral("HRBTN2DWN")); }
DesktopButton* Window2::HRBTN1UP() const { return ControlAs<DesktopButton>(QStringLiteral("HRBTN1UP")); }
DesktopButton* Window2::HRBTN1DWN() const { return ControlAs<DesktopButton>(QStringLiteral("HRBTN1DWN")); }
DesktopLabel* Window2::Label7() const { return ControlAs<DesktopLabel>(QStringLiteral("Label7")); }
DesktopTextField* Window2::PROT_FLD() const { return ControlAs<DesktopTextField>(QStringLiteral("PROT_FLD")); }
DesktopTextField* Window2::PAUSE_FLD() const { return ControlAs<DesktopTextField>(QStringLiteral("PAUSE_FLD")); }
DesktopTextField* Window2::RAMP_FLD() const { return ControlAs<DesktopTextField>(QStringLiteral("RAMP_FLD")); }
DesktopLabel* Window2::Label8() const { return ControlAs<DesktopLabel>(QStringLiteral("Label8")); }
DesktopBevelButton* Window2::ColorBar() const { return ControlAs<DesktopBevelButton>(QStringLiteral("ColorBar")); }
DesktopBevelButton* Window2::START_BTN() const { return ControlAs<DesktopBevelButton>(QStringLiteral("START_BTN")); }
DesktopBevelButton* Window2::STOP_BTN() const { return ControlAs<DesktopBevelButton>(QStringLiteral("STOP_BTN")); }
// clang-format on

// ------------------------------------------------------- countdown digits

void Window2::digitUp(qint64& digit, qint64 limit, DesktopTextField* field)
{
    // The digit wraps upward. With SEC1 (limit 5), 3 becomes 4 and 5 becomes 0; a value out of
    // range also restarts at 0.
    if (digit >= limit || digit < 0)
        digit = 0;
    else
        digit += 1;
    field->SetText(decimal(digit));
}

void Window2::digitDown(qint64& digit, DesktopTextField* field)
{
    // There is no wrap downward: 1 to 9 step down by one, while 0, negatives and values above 9
    // all become 0.
    if (digit >= 1 && digit <= 9)
        digit -= 1;
    else
        digit = 0;
    field->SetText(decimal(digit));
}

// clang-format off
void Window2::SECBTN2UP_Pressed(DesktopButton*) { digitUp(Module2::SEC2, 9, SEC2FLD()); }
void Window2::SECBTN2DWN_Pressed(DesktopButton*) { digitDown(Module2::SEC2, SEC2FLD()); }
// The tens of seconds and of minutes stop at 5, while both hour digits run to 9, so the longest
// countdown is 99:59:59.
void Window2::SECBTN1UP_Pressed(DesktopButton*) { digitUp(Module2::SEC1, 5, SEC1FLD()); }
void Window2::SECBTN1DWN_Pressed(DesktopButton*) { digitDown(Module2::SEC1, SEC1FLD()); }
void Window2::MINBTN2UP_Pressed(DesktopButton*) { digitUp(Module2::MIN2, 9, MIN2FLD()); }
void Window2::MINBTN2DWN_Pressed(DesktopButton*) { digitDown(Module2::MIN2, MIN2FLD()); }
void Window2::MINBTN1UP_Pressed(DesktopButton*) { digitUp(Module2::MIN1, 5, MIN1FLD()); }
void Window2::MINBTN1DWN_Pressed(DesktopButton*) { digitDown(Module2::MIN1, MIN1FLD()); }
void Window2::HRBTN2UP_Pressed(DesktopButton*) { digitUp(Module2::HR2, 9, HR2FLD()); }
void Window2::HRBTN2DWN_Pressed(DesktopButton*) { digitDown(Module2::HR2, HR2FLD()); }
void Window2::HRBTN1UP_Pressed(DesktopButton*) { digitUp(Module2::HR1, 9, HR1FLD()); }
void Window2::HRBTN1DWN_Pressed(DesktopButton*) { digitDown(Module2::HR1, HR1FLD()); }
// clang-format on

void Window2::Timer1_Action(Timer*)
{
    using namespace Module2;
    // Least significant first, with each digit's highest value.
    qint64* const digits[] = {&SEC2, &SEC1, &MIN2, &MIN1, &HR2, &HR1};
    // These are the values a lower digit is refilled with when a higher one lends it a unit.
    constexpr qint64 highest[] = {9, 5, 9, 5, 9, 9};

    bool counted = false;
    // The loop finds the lowest digit above 0, takes one from it and refills every digit below it.
    // For 00:01:00, MIN2 goes from 1 to 0 and SEC1, SEC2 become 5, 9, giving 00:00:59.
    for (int i = 0; i < 6 && !counted; ++i) {
        if (*digits[i] > 0) {
            *digits[i] -= 1;
            for (int j = 0; j < i; ++j)
                *digits[j] = highest[j];
            counted = true;
        }
    }
    // The time is up when no digit was above 0 and all six are 0. A digit
    // below 0 (which no button or tick makes) leaves everything as it is.
    bool timeIsUp = !counted;
    for (const qint64* d : digits)
        timeIsUp = timeIsUp && *d == 0;
    if (timeIsUp) {
        // At the end the timer stops, the lamp turns red, and STOP2 sends the stop command and
        // logs it.
        Timer1()->SetRunMode(Timer::RunModes::Off);
        ColorBar()->SetBackgroundColor(kRed);
        STOP2();
    }
    // The fields are rewritten on every tick, the last one included, so they always show the
    // Module2 digits.
    HR1FLD()->SetText(decimal(HR1));
    HR2FLD()->SetText(decimal(HR2));
    MIN1FLD()->SetText(decimal(MIN1));
    MIN2FLD()->SetText(decimal(MIN2));
    SEC1FLD()->SetText(decimal(SEC1));
    SEC2FLD()->SetText(decimal(SEC2));
}

// --------------------------------------------------- start, stop and the log

QString Window2::sendLogged(const QByteArray& command)
{
    // Window1_ builds a new Window1 if none is live. The log line is the command, " [h:m:s] day"
    // and a newline, with a note added when Write reports no connection.
    const bool sent = Window1::Window1_()->SerialConnection1()->Write(command);
    const DateTime now = DateTime::Now();
    return QString::fromLatin1(command) + QStringLiteral(" [") + decimal(now.Hour()) + QLatin1Char(':') +
           decimal(now.Minute()) + QLatin1Char(':') + decimal(now.Second()) + QStringLiteral("] ") +
           decimal(now.Day()) + (sent ? QString() : QStringLiteral(" (not sent: no connection)")) + QChar(10);
}

// The timer mode, the lamp and the log word are shared by START and STOP. The word is written
// first so that the command line sent next completes it.
void Window2::switchRun(Timer::RunModes countdown, QRgb lamp, const QString& logWord)
{
    Timer1()->SetRunMode(countdown);
    ColorBar()->SetBackgroundColor(lamp);
    ColorBar()->SetHasBackgroundColor(true);
    TextArea1()->AppendText(logWord);
}

void Window2::START_BTN_Pressed(DesktopBevelButton*)
{
    // Multiple makes Timer1 tick again and again; the log reads "Start: " followed by the sent
    // command.
    switchRun(Timer::RunModes::Multiple, kGreen, QStringLiteral("Start: "));
    START2();
}

void Window2::STOP_BTN_Pressed(DesktopBevelButton*)
{
    // The log line becomes "Manual Stop: ...", which sets a stop by hand apart from a time-up
    // stop.
    switchRun(Timer::RunModes::Off, kRed, QStringLiteral("Manual "));
    STOP2();
}

void Window2::START2()
{
    TextArea1()->AppendText(sendLogged(Commands::MotionCommand(LineForm::TimedRun)));
    START_BTN()->SetHasBackgroundColor(true);
    // STOP can be pressed only while a run is on; STOP2 disables it again.
    STOP_BTN()->setEnabled(true);
    STOP_BTN()->SetHasBackgroundColor(true);
}

void Window2::STOP2()
{
    TextArea1()->AppendText(QStringLiteral("Stop: ") + sendLogged(Commands::StopCommand(LineForm::TimedRun)));
    START_BTN()->SetHasBackgroundColor(false);
    STOP_BTN()->SetHasBackgroundColor(false);
    STOP_BTN()->setEnabled(false);
}

void Window2::EXIT_BTN_Pressed(DesktopButton*)
{
    // Only EXIT clears the digits; a close by the close box keeps them for the next Window2.
    // Window2_() here returns this live window, which is then closed.
    Module2::ClearDigits();
    Window1::Window1_()->Show();
    Window2_()->Close();
}

// ------------------------------------------------------------ window events

void Window2::Event_Opening()
{
    // The run values are read from Module1 at every opening, so a rebuilt window shows the values
    // current at that moment.
    RPM_FLD()->SetText(decimal(Module1::RPM));
    ROT_FLD()->SetText(decimal(Module1::ROT));
    PROT_FLD()->SetText(decimal(Module1::PROT));
    PAUSE_FLD()->SetText(decimal(Module1::PAUSE));
    RAMP_FLD()->SetText(decimal(Module1::RAMP));
    // The window opens with the keyboard on START, where the stop keys
    // work; the log takes the keys only once the operator goes into it.
    START_BTN()->setFocus(Qt::OtherFocusReason);
}

bool Window2::Event_KeyDown(const QString& key)
{
    // A stop key sends the stop command and sets Timer1 to Single. Returning true marks the key as
    // handled, and any other key is passed on.
    if (IsStopKey(key)) {  // d, D, space
        Window2_()->STOP2();
        Window2_()->Timer1()->SetRunMode(Timer::RunModes::Single);
        return true;
    }
    return false;
}

void Window2::Event_Closing()
{
    // Closing this window by any path shows the control window again.
    Window1::Window1_()->Show();
}
