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
