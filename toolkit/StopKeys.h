#pragma once
// The emergency-stop keys: d, D and the space bar. A key is told by the
// first byte of the text it types, as the windows' key handlers read it, or,
// with Ctrl held, by the key itself: Ctrl+D types a control character and
// Ctrl+Space types nothing, yet the operator asked for a stop. Stopping is
// always safe, so these keys reach the window from every control that does
// not take them as text.

#include <QKeyEvent>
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

// The text of the stop key that the key press is, or none.
inline QString StopKeyText(const QKeyEvent* e)
{
    if (IsStopKey(e->text()))
        return e->text();
    if (!(e->modifiers() & Qt::ControlModifier))
        return {};
    if (e->key() == Qt::Key_Space)
        return QStringLiteral(" ");
    if (e->key() == Qt::Key_D)
        return (e->modifiers() & Qt::ShiftModifier) ? QStringLiteral("D") : QStringLiteral("d");
    return {};
}

// The key text a window's KeyDown gets for the key press: a stop key's text,
// otherwise the text the key types.
inline QString KeyDownText(const QKeyEvent* e)
{
    const QString stop = StopKeyText(e);
    return stop.isEmpty() ? e->text() : stop;
}
