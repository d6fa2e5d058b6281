#pragma once
// The platform's text functions that Qt has no exact counterpart for.

#include <QString>

// String.ToInteger: the integer value of the leading decimal digits (an
// optional sign first); 0 for a text without any, such as the empty text.
// A value beyond 64 bits gives the nearest limit.
qint64 StringToInteger(const QString& text);
// AscB: the value of the first byte of the text (UTF-8); 0 for an empty text.
int AscB(const QString& text);
