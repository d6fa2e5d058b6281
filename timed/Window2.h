#pragma once
// The timed-run window: set hh:mm:ss with the + and - buttons, start the
// device for that time, watch the countdown and the lamp, stop by hand or
// with d, D or space, and read the time-stamped log of starts and stops.
// It writes through the main window's serial connection only.

#include "toolkit/Controls.h"
#include "toolkit/DesktopWindow.h"
#include "toolkit/Timer.h"

class Window2 : public DesktopWindow {
    Q_OBJECT
public:
    // The live timed-run window, built (and shown) when there is none.
    static Window2* Window2_();

    void Layout() override;
    void CreateControls() override;
    void CreateControls0_();
    void CreateControls1_();

    // control accessors
    DesktopTextArea* TextArea1() const;
    DesktopTextField* SEC2FLD() const;
    DesktopTextField* SEC1FLD() const;
    DesktopLabel* Label1() const;
    DesktopLabel* Label2() const;
    Timer* Timer1() const;
    DesktopTextField* MIN2FLD() const;
    DesktopTextField* MIN1FLD() const;
    DesktopLabel* Label3() const;
    DesktopTextField* HR2FLD() const;
    DesktopTextField* HR1FLD() const;
    DesktopButton* SECBTN2UP() const;
    DesktopButton* SECBTN2DWN() const;
    DesktopButton* EXIT_BTN() const;
    DesktopButton* SECBTN1UP() const;
    DesktopButton* SECBTN1DWN() const;
    DesktopButton* MINBTN2UP() const;
    DesktopButton* MINBTN2DWN() const;
    DesktopLabel* Label4() const;
    DesktopLabel* Label5() const;
    DesktopTextField* RPM_FLD() const;
    DesktopTextField* ROT_FLD() const;
    DesktopButton* MINBTN1UP() const;
    DesktopButton* MINBTN1DWN() const;
    DesktopLabel* Label6() const;
    DesktopButton* HRBTN2UP() const;
    DesktopButton* HRBTN2DWN() const;
    DesktopButton* HRBTN1UP() const;
    DesktopButton* HRBTN1DWN() const;
    DesktopLabel* Label7() const;
    DesktopTextField* PROT_FLD() const;
    DesktopTextField* PAUSE_FLD() const;
    DesktopTextField* RAMP_FLD() const;
    DesktopLabel* Label8() const;
    DesktopBevelButton* ColorBar() const;
    DesktopBevelButton* START_BTN() const;
    DesktopBevelButton* STOP_BTN() const;

    // handlers
    void Timer1_Action(Timer* sender);
    void SECBTN2UP_Pressed(DesktopButton* sender);
    void SECBTN2DWN_Pressed(DesktopButton* sender);
    void EXIT_BTN_Pressed(DesktopButton* sender);
    void SECBTN1UP_Pressed(DesktopButton* sender);
    void SECBTN1DWN_Pressed(DesktopButton* sender);
    void MINBTN2UP_Pressed(DesktopButton* sender);
    void MINBTN2DWN_Pressed(DesktopButton* sender);
    void MINBTN1UP_Pressed(DesktopButton* sender);
    void MINBTN1DWN_Pressed(DesktopButton* sender);
    void HRBTN2UP_Pressed(DesktopButton* sender);
    void HRBTN2DWN_Pressed(DesktopButton* sender);
    void HRBTN1UP_Pressed(DesktopButton* sender);
    void HRBTN1DWN_Pressed(DesktopButton* sender);
    void START_BTN_Pressed(DesktopBevelButton* sender);
    void STOP_BTN_Pressed(DesktopBevelButton* sender);
    void Event_Opening() override;
    bool Event_KeyDown(const QString& key) override;
    void Event_Closing() override;
    void START2();
    void STOP2();

    bool IsEventImplemented(const QString& eventName) const;
    QSet<QString> HandledEvents() const override { return HandledEventsOf<Window2>(); }

private:
    friend Window2* ImplicitWindow<Window2>(const char*);
    Window2();

    // Binds every control event to its handler, in creation order, once the
    // controls exist.
    void BindControlEvents_();

    // "+" counts a digit up to its limit and wraps to 0; "-" stops at 0.
    static void digitUp(qint64& digit, qint64 limit, DesktopTextField* field);
    static void digitDown(qint64& digit, DesktopTextField* field);
    // START and STOP by button: the countdown in that mode, the lamp lit in
    // that colour, and the first word of the log line.
    void switchRun(Timer::RunModes countdown, QRgb lamp, const QString& logWord);
    // Writes the command through the main window's serial connection and
    // gives its log line: the command, the time stamp, a note when the
    // command did not go out (no open port), and a line feed.
    static QString sendLogged(const QByteArray& command);
};
