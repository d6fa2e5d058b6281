#pragma once
// The five run values. They live as long as the program; only the main
// window's field and slider handlers write them.

#include <QtGlobal>

namespace Module1 {
inline qint64 RPM = 0;    // speed, revolutions per minute
inline qint64 ROT = 0;    // number of rotations
inline qint64 PROT = 0;   // partial rotations
inline qint64 PAUSE = 0;  // pause between rotations, ms
inline qint64 RAMP = 0;   // ramping

// All five values to their initial 0.
inline void Reset()
{
    RPM = ROT = PROT = PAUSE = RAMP = 0;
}
}  // namespace Module1
