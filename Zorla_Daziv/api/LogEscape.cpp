/*
 * Rewrites text from the network so that it stays on one log line and carries no raw control
 * characters.
 */
#include "api/LogEscape.h"

namespace LogEscape {

QString escaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\') {
            out += QLatin1String("\\\\");
        } else if (u < 0x20 || (u >= 0x7f && u <= 0x9f)) {
            out += QLatin1String("\\x");
            // A newline (0x0A) becomes "\x0A"; C1 codes end at 0x9F, so two hex digits always
            // suffice.
            out += QString::number(u, 16).rightJustified(2, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace LogEscape
