#pragma once
// The fixed values of a window's controls as data, and the one routine that
// builds controls from them.
//
// Each control is made in table order by the same steps: make the object,
// register it under its name, give it its colours, apply its stored
// properties, and only then bind its events to the window's handler methods,
// so that no layout value ever raises a handler.

#include "toolkit/Controls.h"
#include "toolkit/DesktopWindow.h"
#include "toolkit/Serial.h"
#include "toolkit/Timer.h"

#include <optional>
#include <vector>

enum class ControlKind {
    TextField,
    TextArea,
    Label,
    Slider,
    PopupMenu,
    Button,
    BevelButton,
    Separator,
    Canvas,
    Timer,
    SerialConnection,
};

// One event binding: connects a control's event to a window method.
struct Binding {
    const char* method;
    std::function<void(DesktopWindow&, QObject&)> connect;
};

// Binds a control event (a signal of the control's class S) to the window
// method W::handler(C* sender, args...). The method runs inside the event
// boundary: whatever it throws goes to the unhandled-exception report.
template <class W, class S, class C, class... SA, class... HA>
Binding On(void (S::*signal)(SA...), void (W::*handler)(C*, HA...), const char* method)
{
    return {method, [signal, handler, method](DesktopWindow& window, QObject& control) {
                W* w = static_cast<W*>(&window);
                C* c = dynamic_cast<C*>(&control);
                QObject::connect(static_cast<S*>(c), signal, w, [w, c, handler, method](SA... args) {
                    Runtime::Guard([&] {
                        Runtime::TraceHandler(method);
                        (w->*handler)(c, args...);
                    });
                });
            }};
}

// A label's MouseDown, whose handler answers whether it handled the press.
template <class W>
Binding OnMouseDown(bool (W::*handler)(DesktopLabel*, qint64, qint64), const char* method)
{
    return {method, [handler, method](DesktopWindow& window, QObject& control) {
                W* w = static_cast<W*>(&window);
                auto* label = dynamic_cast<DesktopLabel*>(&control);
                label->SetMouseDownHandler([w, label, handler, method](qint64 x, qint64 y) {
                    bool handled = false;
                    Runtime::Guard([&] {
                        Runtime::TraceHandler(method);
                        handled = (w->*handler)(label, x, y);
                    });
                    return handled;
                });
            }};
}

// KELMORA_ON(DesktopButton, Pressed, Window1, Button1_Pressed)
#define KELMORA_ON(ControlClass, Event, WindowClass, Method) \
    On(&ControlClass::Event, &WindowClass::Method, #Method)

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Everything a control's layout may give it. Fields a kind does not use are
// left at their defaults.
struct ControlLayout {
    const char* name;
    ControlKind kind;
    int step = 0;  // which creation step makes it

    // colours, set before the stored properties
    std::optional<QRgb> backgroundColor;
    std::optional<QRgb> textColor;

    // stored properties
    Rect rect{};
    int tabIndex = 0;
    bool tabStop = true;
    bool enabled = true;
    bool visible = true;
    FontSpec font{};
    TextAlign align = TextAlign::Default;
    const char* text = "";  // text, or a button's caption
    const char* tooltip = "";
    const char* mask = "";
    bool readOnly = false;
    int maximumCharacters = 0;
    bool multiline = false;
    bool selectable = false;
    bool isDefault = false;
    bool isCancel = false;
    bool hasBackgroundColor = false;
    bool verticalScrollbar = true;
    bool horizontalScrollbar = false;
    bool spellChecking = false;
    qint64 minimum = 0;
    qint64 maximum = 100;
    qint64 value = 0;
    qint64 lineStep = 1;
    qint64 pageStep = 20;
    bool liveScrolling = true;
    int tickMarkStyle = 0;
    int selectedRow = 0;
    bool allowFocus = true;
    bool transparent = false;
    std::function<PicturePtr()> backdrop;
    Timer::RunModes runMode = Timer::RunModes::Off;
    int period = 1000;
    SerialSettings serial{};

    // events, bound last
    std::vector<Binding> events;
};

// Builds the controls of `table` whose step is `step`, in table order.
void CreateControlsFrom(DesktopWindow& window, const std::vector<ControlLayout>& table, int step);
