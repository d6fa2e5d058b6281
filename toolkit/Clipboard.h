#pragma once
// The operator's paste takes its text from another program: the owner of the
// clipboard (Ctrl+V, Edit > Paste) or of the X selection (a middle click).
// That program may be slow or hung, and asking it from the window's thread
// would hold every window, and the emergency stop, until it answers. So the
// text is fetched away from the window's thread, and an owner that does not
// answer in time gets nothing pasted: the paste is given up with the system
// alert sound.

#include <QClipboard>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// How long an owner may take to start handing over its text (and, for a
// text that comes in parts, each further part) before the paste is given up.
inline constexpr int kClipboardAnswerMs = 1000;

// Fetches the text of the clipboard or of the X selection. `done` runs later
// on the thread of `context`, once, unless `context` is destroyed before:
// with the text, or with nothing when there is no text to paste (nothing
// offered, no text among what is offered, or the owner did not answer in
// time, in which case the alert has sounded). It never runs before this call
// returns. Call it on the GUI thread.
//
// Under X, what this process offers itself is read from QClipboard. Another
// program is asked from a thread of its own, on an X connection of its own
// (ICCCM: UTF8_STRING, else STRING as Latin-1; large texts in INCR parts);
// the alert also sounds when that connection fails or the owner breaks the
// exchange. A fetch whose context is destroyed, or that is still under way
// when the application ends, is stopped: nothing is pasted and nothing
// sounds. Off X, QClipboard answers.
void FetchClipboardText(QClipboard::Mode mode, QObject* context, std::function<void(std::optional<QString>)> done);
