#pragma once
// What every control offers its window: its place in the focus order, and
// the notice that the window has ended, so that timers stop ticking and
// connections are flushed and closed at once rather than whenever Qt gets
// round to deleting the objects.

class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual void WindowEnded() {}

    int TabIndex() const { return tabIndex_; }
    void SetTabIndex(int i) { tabIndex_ = i; }
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool on) { tabStop_ = on; }

private:
    int tabIndex_ = 0;
    bool tabStop_ = true;
};
