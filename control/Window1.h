#pragma once
// The main control window: port list and connection, the five run values in
// paired fields and sliders, the command preview, START/Update and STOP, the
// reply log, the keyboard shortcuts and the switch to the timed-run window.

#include "toolkit/Controls.h"
#include "toolkit/DesktopWindow.h"
#include "toolkit/Serial.h"
#include "toolkit/Timer.h"

class DesktopMenuItem;
class DesktopQuitMenuItem;

class Window1 : public DesktopWindow {
    Q_OBJECT
public:
    // The live main window, built (and shown) when there is none.
    static Window1* Window1_();

    void Layout() override;
    void CreateControls() override;
    void CreateControls0_();
    void CreateControls1_();

    // control accessors
    DesktopTextField* RPMFLD() const;
    DesktopSlider* RPMSlider() const;
    DesktopLabel* Label1() const;
    DesktopLabel* Label2() const;
    DesktopSeparator* Separator1() const;
    DesktopPopupMenu* DevicesPopupMenu() const;
    DesktopButton* ConnectButton() const;
    DesktopLabel* Label3() const;
    DesktopTextField* TextField2() const;
    Timer* Timer1() const;
    DesktopTextField* ROTFLD() const;
    DesktopTextField* PROTFLD() const;
    DesktopTextField* PAUSEFLD() const;
    DesktopTextField* RAMPFLD() const;
    DesktopLabel* Label4() const;
    DesktopLabel* Label5() const;
    DesktopLabel* Label6() const;
    DesktopSlider* ROTSlider() const;
    DesktopSlider* PROTSlider() const;
    DesktopSlider* PAUSESlider() const;
    DesktopSlider* RAMPSlider() const;
    SerialConnection* SerialConnection1() const;
    Timer* DeviceListUpdater() const;
    Timer* Welcome() const;
    DesktopTextArea* TextArea1() const;
    DesktopLabel* Label7() const;
    DesktopButton* Button1() const;
    DesktopBevelButton* STARTButton() const;
    DesktopBevelButton* STOPButton() const;
    DesktopButton* Button2() const;
    Timer* Timer2() const;

    // handlers
    void RPMFLD_TextChanged(DesktopTextField* sender);
    void RPMFLD_KeyUp(DesktopTextField* sender, const QString& key);
    void RPMSlider_ValueChanged(DesktopSlider* sender);
    void DevicesPopupMenu_SelectionChanged(DesktopPopupMenu* sender, const QString& item);
    void ConnectButton_Pressed(DesktopButton* sender);
    void Timer1_Action(Timer* sender);
    void ROTFLD_TextChanged(DesktopTextField* sender);
    void ROTFLD_KeyUp(DesktopTextField* sender, const QString& key);
    void PROTFLD_TextChanged(DesktopTextField* sender);
    void PROTFLD_KeyUp(DesktopTextField* sender, const QString& key);
    void PAUSEFLD_TextChanged(DesktopTextField* sender);
    void PAUSEFLD_KeyUp(DesktopTextField* sender, const QString& key);
    void RAMPFLD_TextChanged(DesktopTextField* sender);
    void RAMPFLD_KeyUp(DesktopTextField* sender, const QString& key);
    void ROTSlider_ValueChanged(DesktopSlider* sender);
    void PROTSlider_ValueChanged(DesktopSlider* sender);
    void PAUSESlider_ValueChanged(DesktopSlider* sender);
    void RAMPSlider_ValueChanged(DesktopSlider* sender);
    void SerialConnection1_DataReceived(SerialConnection* sender);
    void SerialConnection1_Error(SerialConnection* sender, const RuntimeException& error);
    void DeviceListUpdater_Action(Timer* sender);
    void Welcome_Action(Timer* sender);
    void Button1_Pressed(DesktopButton* sender);
    void STARTButton_Pressed(DesktopBevelButton* sender);
    void STOPButton_Pressed(DesktopBevelButton* sender);
    void Button2_Pressed(DesktopButton* sender);
    void Timer2_Action(Timer* sender);

    // menu-item accessors
    DesktopMenuItem* HelpMenu() const;
    DesktopMenuItem* AboutItem() const;
    DesktopMenuItem* EditMenu() const;
    DesktopMenuItem* EditSelectAll() const;
    DesktopMenuItem* EditSeparator2() const;
    DesktopMenuItem* EditClear() const;
    DesktopMenuItem* EditPaste() const;
    DesktopMenuItem* EditCopy() const;
    DesktopMenuItem* EditCut() const;
    DesktopMenuItem* EditSeparator1() const;
    DesktopMenuItem* EditUndo() const;
    DesktopMenuItem* FileMenu() const;
    DesktopQuitMenuItem* FileQuit() const;

    void AddMenuHandlers(QObject* handlerObject) override;
    bool Event_KeyDown(const QString& key) override;
    bool AboutItem_Action_();
    void START();
    void Connect();
    void STOP();

    bool IsEventImplemented(const QString& eventName) const;
    QSet<QString> HandledEvents() const override { return HandledEventsOf<Window1>(); }

private:
    friend Window1* ImplicitWindow<Window1>(const char*);
    Window1();

    // Binds every control event to its handler, in creation order, once the
    // controls exist.
    void BindControlEvents_();
    DesktopMenuItem* menuItem(const char* name) const;
    // Closes the port (when still open) and gives the window its
    // disconnected look; sends nothing.
    void disconnectLink();
    // The three handlers of a run-value row, alike for all five rows.
    void fieldChanged(DesktopTextField* field, qint64& value, DesktopSlider* slider);
    void sliderChanged(DesktopSlider* slider, qint64& value, DesktopTextField* field);
    void fieldKeyUp(DesktopTextField* field);
};
