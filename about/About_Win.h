#pragma once
// The About window: the maker's logo, contact lines and a link to the
// maker's web page.

#include "toolkit/Controls.h"
#include "toolkit/DesktopWindow.h"

class About_Win : public DesktopWindow {
    Q_OBJECT
public:
    // The live About window, built (and shown) when there is none.
    static About_Win* About_Win_();

    void Layout() override;
    void CreateControls() override;
    void CreateControls0_();

    DesktopButton* Exit_Btn() const;
    DesktopLabel* Label1() const;
    DesktopLabel* Label2() const;
    DesktopCanvas* Canvas1() const;
    DesktopTextArea* TextArea1() const;

    void Exit_Btn_Pressed(DesktopButton* sender);
    bool Label1_MouseDown(DesktopLabel* sender, qint64 x, qint64 y);
    // The stop keys do what they do in the window that runs the device: the
    // timed-run window while there is one, otherwise the main window, while
    // there is one. No other key is handled.
    bool Event_KeyDown(const QString& key) override;

    bool IsEventImplemented(const QString& eventName) const;
    QSet<QString> HandledEvents() const override { return HandledEventsOf<About_Win>(); }

private:
    friend About_Win* ImplicitWindow<About_Win>(const char*);
    About_Win();

    // Binds every control event to its handler, once the controls exist.
    void BindControlEvents_();
};
