#pragma once
// The six countdown digits hh:mm:ss of the timed run. They belong to no
// window: a timed-run window closed by its close box leaves them for the
// next one.

#include <QtGlobal>

namespace Module2 {
inline qint64 HR1 = 0;   // tens of hours, 0-9
inline qint64 HR2 = 0;   // units of hours, 0-9
inline qint64 MIN1 = 0;  // tens of minutes, 0-5
inline qint64 MIN2 = 0;  // units of minutes, 0-9
inline qint64 SEC1 = 0;  // tens of seconds, 0-5
inline qint64 SEC2 = 0;  // units of seconds, 0-9

// All six digits to 0.
inline void ClearDigits()
{
    HR1 = HR2 = MIN1 = MIN2 = SEC1 = SEC2 = 0;
}
}  // namespace Module2
