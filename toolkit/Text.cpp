#include "toolkit/Text.h"

#include <QStringView>
#include <limits>

qint64 StringToInteger(const QString& text)
{
    // The optional sign and the decimal digits after it; whatever follows
    // does not count. Qt's parser would also take spaces and more.
    qsizetype end = 0;
    if (end < text.size() && (text[end] == u'-' || text[end] == u'+'))
        ++end;
    const qsizetype digits = end;
    while (end < text.size() && text[end] >= u'0' && text[end] <= u'9')
        ++end;
    if (end == digits)
        return 0;
    bool ok = false;
    const qint64 value = QStringView(text).first(end).toLongLong(&ok, 10);
    if (ok)
        return value;
    // Only a value beyond 64 bits fails here: it saturates.
    return text[0] == u'-' ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

int AscB(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return utf8.isEmpty() ? 0 : static_cast<unsigned char>(utf8[0]);
}
