#pragma once
// Binding a control's events to its window's handler methods.
//
// Each window binds all its control events in one function of its own file
// (BindControlEvents_), called right after its controls are created, so the
// answer to "what runs when this control's event fires" is one line there:
//
//     KELMORA_ON(RPMFLD, TextChanged);  // RPMFLD's TextChanged runs RPMFLD_TextChanged
//
// A handler is named after the control and the event joined by an
// underscore; it gets the control that raised the event, then the event's
// own arguments. It runs inside the event boundary: whatever it throws goes
// to the unhandled-exception report, never into Qt's event loop.

#include "toolkit/Controls.h"
#include "toolkit/Runtime.h"

#include <type_traits>

// Binds `event` (a signal of the control's class) to the window method
// `handler(control, args...)`; `method` is the handler's name for the
// handler trace.
template <class W, class C, class S, class... SA, class... HA>
void BindEvent(W* window, C* control, void (S::*event)(SA...), void (W::*handler)(C*, HA...), const char* method)
{
    QObject::connect(control, event, window, [window, control, handler, method](SA... args) {
        Runtime::Guard([&] {
            Runtime::TraceHandler(method);
            (window->*handler)(control, args...);
        });
    });
}

// A label's MouseDown, whose handler answers whether it handled the press.
template <class W>
void BindMouseDown(W* window, DesktopLabel* label, bool (W::*handler)(DesktopLabel*, qint64, qint64),
                   const char* method)
{
    label->SetMouseDownHandler([window, label, handler, method](qint64 x, qint64 y) {
        bool handled = false;
        Runtime::Guard([&] {
            Runtime::TraceHandler(method);
            handled = (window->*handler)(label, x, y);
        });
        return handled;
    });
}

// KELMORA_ON(Control, Event), inside a window method: binds the event of the
// control that the accessor Control() returns to the handler Control_Event.
#define KELMORA_ON(Control, Event)                                                 \
    BindEvent(this, Control(), &std::remove_pointer_t<decltype(Control())>::Event, \
              &std::remove_pointer_t<decltype(this)>::Control##_##Event, #Control "_" #Event)
