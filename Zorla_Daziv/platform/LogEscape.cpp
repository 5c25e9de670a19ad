/*
 * Turns text from outside into a single harmless log line by writing control characters as "\xNN".
 * In the full form it also doubles backslashes, so a literal backslash cannot be mistaken for the
 * start of an escape.
 */
#include "platform/LogEscape.h"

#include "platform/Graphemes.h"


#include <algorithm>

namespace LogEscape {

namespace {

bool isControl(char16_t u)
{
    // C0 (below 0x20), DEL (0x7f) and C1 (0x80 to 0x9f); tab and newline are C0, so they are
    // escaped too.
    return u < 0x20 || (u >= 0x7f && u <= 0x9f);
}

QString escapedText(QStringView text, bool backslashes)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (backslashes && u == u'\\') {
            out += QLatin1String("\\\\");
        } else if (isControl(u)) {
            out += QLatin1String("\\x");
            // Two upper-case hex digits: a newline, 0x0a, becomes "\x0A"; every value isControl
            // accepts fits in two.
            out += QString::number(u, 16).rightJustified(2, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

QString escaped(QStringView text)
{
    return escapedText(text, true);
}

QString controlsEscaped(QStringView text)
{
    // Text without any control character comes back as it is, with no rebuild character by
    // character.
    const bool clean = std::none_of(text.cbegin(), text.cend(), [](QChar c) { return isControl(c.unicode()); });
    return clean ? text.toString() : escapedText(text, false);
}

QString readable(QStringView text, qsizetype maxCharacters)
{
    const QString all = escaped(text);
    if (maxCharacters <= 0)
        return all;
    // Counted in characters as the reader sees them, cut between two.
    const qsizetype end = Graphemes::prefixLength(all, maxCharacters);
    return end < all.size() ? all.left(end) + QStringLiteral("…") : all;
}

} // namespace LogEscape
