#pragma once
// The device's command lines.
//
// MotionCommand is "<" RPM "," ROT "," PROT "," PAUSE "," RAMP ">" with each
// run value in plain decimal; StopCommand is the fixed "<0,0,0,0,0>". The
// main window ends each line with one LF; the timed-run window sends the
// bare line.

#include <QByteArray>

enum class LineForm { MainWindow, TimedRun };

namespace Commands {
inline constexpr char kStopCommand[] = "<0,0,0,0,0>";
// MotionCommand from the Module1 run values as they are now.
QByteArray MotionCommand(LineForm form);
QByteArray StopCommand(LineForm form);
}  // namespace Commands

// Int64.ToText without a locale: ASCII digits, a minus sign if negative, no
// grouping, no leading zeros.
QByteArray Int64ToText(qint64 v);
// String.ToInteger: the integer value of the leading decimal digits (an
// optional sign first); 0 for a text without any, such as the empty text.
qint64 StringToInteger(const QString& text);
// AscB: the value of the first byte of the text (UTF-8); 0 for an empty text.
int AscB(const QString& text);
