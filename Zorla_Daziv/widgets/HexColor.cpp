/*
 * Reads a colour from hexadecimal text: characters that are neither letters nor digits are trimmed
 * at both ends, along with an optional 0x, then digits are read up to the first that is not one.
 */
#include "widgets/HexColor.h"

#include <limits>

QColor colorFromHex(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && !text.at(begin).isLetterOrNumber())
        ++begin;
    while (end > begin && !text.at(end - 1).isLetterOrNumber())
        --end;
    QStringView digits = QStringView(text).mid(begin, end - begin);
    if (digits.startsWith(u"0x", Qt::CaseInsensitive))
        digits = digits.mid(2);
    quint64 value = 0;
    for (const QChar c : digits) {
        // Only ASCII digits count; other Unicode digits end the number.
        const int digit = c.isDigit() && c.unicode() < 128 ? c.unicode() - '0'
            : (c >= u'a' && c <= u'f')                     ? c.unicode() - 'a' + 10
            : (c >= u'A' && c <= u'F')                     ? c.unicode() - 'A' + 10
                                                           : -1;
        if (digit < 0)
            break;
        // Too many digits read as the largest number, as a scanner would.
        if (value > (std::numeric_limits<quint64>::max() >> 4)) {
            value = std::numeric_limits<quint64>::max();
            break;
        }
        value = (value << 4) | quint64(digit);
    }
    // Only the low 24 bits count: "1FF9500" gives the same colour as "FF9500".
    return QColor(int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff));
}
