#include "control/Commands.h"

#include "control/Module1.h"

#include <QString>
#include <limits>

QByteArray Int64ToText(qint64 v)
{
    return QByteArray::number(v);
}

qint64 StringToInteger(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Accumulate as a negative number so that the minimum value fits.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i].unicode() - u'0';
        if (value < (lowest + digit) / 10) {
            value = lowest;  // saturate
            continue;
        }
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    return value == lowest ? std::numeric_limits<qint64>::max() : -value;
}

int AscB(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return utf8.isEmpty() ? 0 : static_cast<unsigned char>(utf8[0]);
}

namespace Commands {

QByteArray MotionCommand(LineForm form)
{
    QByteArray line;
    line.reserve(25);
    line += '<';
    line += Int64ToText(Module1::RPM);
    line += ',';
    line += Int64ToText(Module1::ROT);
    line += ',';
    line += Int64ToText(Module1::PROT);
    line += ',';
    line += Int64ToText(Module1::PAUSE);
    line += ',';
    line += Int64ToText(Module1::RAMP);
    line += '>';
    if (form == LineForm::MainWindow)
        line += char(10);
    return line;
}

QByteArray StopCommand(LineForm form)
{
    QByteArray line(kStopCommand);
    if (form == LineForm::MainWindow)
        line += char(10);
    return line;
}

}  // namespace Commands
