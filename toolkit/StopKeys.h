#pragma once
// The emergency-stop keys: d, D and the space bar. A key is told by the
// first byte of the text it types, nothing else (modifiers are not looked
// at), as the windows' key handlers read it. Stopping is always safe, so
// these keys reach the window from every control that does not take them as
// text.

#include <QString>

// The text each stop key types.
inline constexpr const char* kStopKeyTexts[] = {" ", "d", "D"};

inline bool IsStopKey(const QString& keyText)
{
    // The first UTF-8 byte of a character beyond ASCII is never one of these.
    if (keyText.isEmpty())
        return false;
    const char16_t c = keyText.front().unicode();
    return c == u'd' || c == u'D' || c == u' ';
}
