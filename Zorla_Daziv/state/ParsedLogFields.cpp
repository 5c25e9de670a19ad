#include "state/ParsedLogFields.h"

#include "platform/Graphemes.h"

#include <QChar>
#include <QVarLengthArray>

#include <algorithm>
#include <climits>
#include <iterator>

// Both functions run for every captured line, so they scan by hand instead
// of running regular expressions, and allocate only for what they return.

namespace {

// ---------------------------------------------------------------------------
// Characters as grapheme clusters.

class Clusters
{
public:
    explicit Clusters(QStringView text) : m_text(text), m_identity(Graphemes::isSimple(text))
    {
        if (!m_identity)
            m_bounds = Graphemes::boundaries(text);
    }

    qsizetype count() const { return m_identity ? m_text.size() : m_bounds.size() - 1; }
    // Code-unit offset of cluster i; i == count() gives the end.
    qsizetype offset(qsizetype i) const { return m_identity ? i : m_bounds[i]; }

    // Cluster i is exactly the one code unit c (a "]" with a combining mark
    // on it is not a "]").
    bool is(qsizetype i, char16_t c) const
    {
        if (i < 0 || i >= count())
            return false;
        const qsizetype p = offset(i);
        return offset(i + 1) - p == 1 && m_text[p] == c;
    }

    // Blanks, tabs and the other space separators, not line ends.
    bool isBlankOrSpaceSeparator(qsizetype i) const
    {
        const qsizetype p = offset(i);
        if (offset(i + 1) - p != 1)
            return false;
        const QChar c = m_text[p];
        return c == u'\t' || c.category() == QChar::Separator_Space;
    }

    qsizetype find(char16_t c, qsizetype from, qsizetype to) const
    {
        for (qsizetype i = from; i < to; ++i) {
            if (is(i, c))
                return i;
        }
        return -1;
    }

    QString text(qsizetype from, qsizetype to) const
    {
        if (from >= to)
            return QString();
        return m_text.sliced(offset(from), offset(to) - offset(from)).toString();
    }

private:
    QStringView m_text;
    bool m_identity;
    QVarLengthArray<qsizetype, 256> m_bounds;
};

// ---------------------------------------------------------------------------
// Character classes as the house's regular expressions see them with Unicode
// properties: \d is any decimal digit (Nd), \w letters, numbers and "_",
// \s the separators (Z) plus horizontal and vertical white space.

inline bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline bool isHexDigit(char16_t c)
{
    const char16_t l = c | 0x20;
    return isAsciiDigit(c) || (l >= u'a' && l <= u'f');
}
inline bool isLowerHexDigit(char16_t c) { return isAsciiDigit(c) || (c >= u'a' && c <= u'f'); }

// Length in code units of the decimal digit at i, 0 when there is none.
inline qsizetype digitAt(QStringView s, qsizetype i)
{
    const char16_t c = s[i].unicode();
    if (c < 0x80)
        return isAsciiDigit(c) ? 1 : 0;
    if (QChar::isHighSurrogate(c)) {
        if (i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode()))
            return QChar::isDigit(QChar::surrogateToUcs4(c, s[i + 1].unicode())) ? 2 : 0;
        return 0;
    }
    return QChar::isDigit(char32_t(c)) ? 1 : 0;
}

inline bool isWordCodePoint(char32_t u)
{
    if (u < 0x80)
        return (u >= u'0' && u <= u'9') || ((u | 0x20) >= u'a' && (u | 0x20) <= u'z') || u == u'_';
    return QChar::isLetterOrNumber(u);
}

inline char32_t codePointAt(QStringView s, qsizetype i)
{
    const char16_t c = s[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode()))
        return QChar::surrogateToUcs4(c, s[i + 1].unicode());
    return c;
}

inline char32_t codePointBefore(QStringView s, qsizetype i)
{
    const char16_t c = s[i - 1].unicode();
    if (QChar::isLowSurrogate(c) && i >= 2 && QChar::isHighSurrogate(s[i - 2].unicode()))
        return QChar::surrogateToUcs4(s[i - 2].unicode(), c);
    return c;
}

// Every white-space character is in the Basic Multilingual Plane.
inline bool isWhiteSpace(char16_t c)
{
    if (c < 0x80)
        return (c == u' ') | (c >= 0x09 && c <= 0x0d);
    switch (c) {
    case 0x85:
    case 0xa0:
    case 0x1680:
    case 0x180e:
    case 0x2028:
    case 0x2029:
    case 0x202f:
    case 0x205f:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200a;
    }
}

// A host-and-port character: [a-zA-Z0-9.-].
inline bool isHostCharacter(char16_t c)
{
    const char16_t l = c | 0x20;
    return (l >= u'a' && l <= u'z') || isAsciiDigit(c) || c == u'.' || c == u'-';
}

// ---------------------------------------------------------------------------
// The seven replacements. Each takes the leftmost match and goes on after it,
// exactly as a global regular expression replacement does.
//
// A replaced stretch is "*" (or "[*]"), which no later pattern takes in and
// which is no letter, digit or "_" for a word boundary: later passes see it
// as the edge of a text. So each pass runs on the gaps between the stretches
// replaced so far as on texts of their own, and the message is copied once,
// at the end, instead of once per pass.
//
// Most passes need a character that every match holds at a known place (the
// "x" of "0x", the first "-" of a UUID, the first "." of an address, the ":"
// of a port, the "["): they jump to the next such character and test only
// the starts it allows, which are the only starts where a match can begin.

// Where the next `c` is from `from` on, or -1. Qt's search is vectorised but
// takes a few nanoseconds to start, which is more than a short look costs:
// the next few code units are looked at by hand first.
qsizetype next(QStringView s, char16_t c, qsizetype from)
{
    const qsizetype near = std::min(s.size(), from + 16);
    for (qsizetype i = from; i < near; ++i) {
        if (s[i] == c)
            return i;
    }
    return near < s.size() ? s.indexOf(QChar(c), near) : -1;
}

struct Stretch
{
    qsizetype from;
    qsizetype to;
    QStringView with;
};
using Stretches = QVarLengthArray<Stretch, 32>;

// What one pass replaces in one gap, which begins at `offset`.
class Matches
{
public:
    Matches(qsizetype offset, Stretches &out) : m_offset(offset), m_out(out) {}
    void replace(qsizetype from, qsizetype to, QStringView with)
    {
        m_out.append(Stretch{m_offset + from, m_offset + to, with});
    }

private:
    qsizetype m_offset;
    Stretches &m_out;
};

const QStringView star = u"*";

// 0x[0-9a-fA-F]+
void maskHexNumbers(QStringView s, Matches &w)
{
    const qsizetype n = s.size();
    // A match starting at i or later has its "x" at i + 1 or later.
    for (qsizetype i = 0;;) {
        const qsizetype x = next(s, u'x', i + 1);
        if (x < 0 || x + 1 >= n)
            break;
        if (s[x - 1] == u'0' && isHexDigit(s[x + 1].unicode())) {
            qsizetype e = x + 2;
            while (e < n && isHexDigit(s[e].unicode()))
                ++e;
            w.replace(x - 1, e, star);
            i = e;
        } else {
            // Only the first "x" of a row of them can follow a "0".
            i = x;
            while (i + 1 < n && s[i + 1] == u'x')
                ++i;
        }
    }
}

// [0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}
void maskUuids(QStringView s, Matches &w)
{
    const qsizetype n = s.size();
    for (qsizetype i = 0;;) {
        // A match starting at i or later has a "-" eight places in, so the
        // first "-" from i + 8 on allows exactly one start before it.
        const qsizetype dash = next(s, u'-', i + 8);
        const qsizetype p = dash - 8;
        if (dash < 0 || p + 36 > n)
            break;
        bool match = s[p + 13] == u'-' && s[p + 18] == u'-' && s[p + 23] == u'-';
        for (qsizetype k = 0; match && k < 36; ++k) {
            if (k != 8 && k != 13 && k != 18 && k != 23)
                match = isHexDigit(s[p + k].unicode());
        }
        if (match) {
            w.replace(p, p + 36, star);
            i = p + 36;
        } else {
            i = p + 1;
        }
    }
}

// Counts decimal digits from p, at most `limit`; `end` is where they stop.
inline int countDigits(QStringView s, qsizetype p, int limit, qsizetype &end)
{
    int count = 0;
    const qsizetype n = s.size();
    while (p < n && count < limit) {
        const qsizetype len = digitAt(s, p);
        if (!len)
            break;
        p += len;
        ++count;
    }
    end = p;
    return count;
}

// \d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}(:\d+)?
qsizetype ipv4MatchEnd(QStringView s, qsizetype i)
{
    const qsizetype n = s.size();
    qsizetype p = i;
    for (int group = 0; group < 3; ++group) {
        // A group of four or more digits can never be followed by ".".
        qsizetype end;
        const int count = countDigits(s, p, 4, end);
        if (count < 1 || count > 3 || end >= n || s[end] != u'.')
            return -1;
        p = end + 1;
    }
    qsizetype end;
    if (countDigits(s, p, 3, end) < 1)
        return -1;
    if (end + 1 < n && s[end] == u':' && digitAt(s, end + 1)) {
        qsizetype portEnd;
        countDigits(s, end + 1, INT_MAX, portEnd);
        end = portEnd;
    }
    return end;
}

void maskIpv4Addresses(QStringView s, Matches &w)
{
    const qsizetype n = s.size();
    for (qsizetype i = 0;;) {
        // A match's first group is one to three digits (at most six code
        // units) before its first ".", and no "." comes between i and the
        // first one found: only the starts just before it can match.
        const qsizetype dot = next(s, u'.', i + 1);
        if (dot < 0)
            break;
        qsizetype end = -1;
        qsizetype p = std::max(i, dot - 6);
        // The shortest address is seven characters.
        for (; p < dot && p + 7 <= n; ++p) {
            if (digitAt(s, p) && (end = ipv4MatchEnd(s, p)) > 0)
                break;
        }
        if (end > 0) {
            w.replace(p, end, star);
            i = end;
        } else {
            i = dot + 1;
        }
    }
}

// [a-zA-Z0-9.-]+:\d{2,5}
void maskHostPorts(QStringView s, Matches &w)
{
    for (qsizetype i = 0;;) {
        // A match is a whole run of host characters (or its part from i)
        // ended by ":", and ":" is not one of them: the next ":" settles
        // every start before it.
        const qsizetype colon = next(s, u':', i);
        if (colon < 0)
            break;
        qsizetype start = colon;
        while (start > i && isHostCharacter(s[start - 1].unicode()))
            --start;
        qsizetype end;
        if (start < colon && countDigits(s, colon + 1, 5, end) >= 2) {
            w.replace(start, end, star);
            i = end;
        } else {
            i = colon + 1;
        }
    }
}

// \b\d{4,}\b: a whole run of four or more digits with no letter, number or
// "_" on either side.
void maskLongNumbers(QStringView s, Matches &w)
{
    const qsizetype n = s.size();
    // i is never inside a run of digits that began before it.
    for (qsizetype i = 0; i + 4 <= n;) {
        // Four code units take no more than three digits before an ASCII
        // character that is not a digit: nothing from i to it can match.
        const char16_t fourth = s[i + 3].unicode();
        if (fourth < 0x80 && !isAsciiDigit(fourth)) {
            i += 4;
            continue;
        }
        qsizetype len = digitAt(s, i);
        if (!len) {
            ++i;
            continue;
        }
        qsizetype e = i;
        int count = 0;
        while (len) {
            e += len;
            ++count;
            len = e < n ? digitAt(s, e) : 0;
        }
        if (count >= 4 && (i == 0 || !isWordCodePoint(codePointBefore(s, i)))
            && (e == n || !isWordCodePoint(codePointAt(s, e))))
            w.replace(i, e, star);
        i = e;
    }
}

// \[[0-9a-f]+:[0-9a-f]+\]
void maskHexPairs(QStringView s, Matches &w)
{
    const qsizetype n = s.size();
    for (qsizetype i = 0;;) {
        i = next(s, u'[', i);
        if (i < 0)
            break;
        qsizetype p = i + 1;
        const qsizetype firstStart = p;
        while (p < n && isLowerHexDigit(s[p].unicode()))
            ++p;
        if (p > firstStart && p < n && s[p] == u':') {
            const qsizetype secondStart = ++p;
            while (p < n && isLowerHexDigit(s[p].unicode()))
                ++p;
            if (p > secondStart && p < n && s[p] == u']') {
                w.replace(i, p + 1, u"[*]");
                i = p + 1;
                continue;
            }
        }
        ++i;
    }
}

// \s+ -> " "; a lone blank is already its own replacement.
void collapseWhiteSpace(QStringView text, Matches &w)
{
    const char16_t *s = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!isWhiteSpace(s[i]))
            continue;
        qsizetype e = i + 1;
        while (e < n && isWhiteSpace(s[e]))
            ++e;
        if (e - i > 1 || s[i] != u' ')
            w.replace(i, e, u" ");
        i = e; // not white space, or the end
    }
}

// What one look at the message tells about the passes. Each needs
// characters that the passes before it only ever take away: "x"; four "-";
// three "."; ":"; a digit; "[", ":" and "]"; white space other than a lone
// blank. So counts in the message are upper bounds for every pass, and most
// messages skip most passes.
struct Traits
{
    qsizetype x = 0;
    qsizetype dashes = 0;
    qsizetype dots = 0;
    qsizetype colons = 0;
    qsizetype brackets = 0; // "[" and "]" together
    qsizetype asciiDigits = 0;
    // Control characters and those beyond ASCII: white space, digits and
    // code units that are not characters of their own may be among them.
    qsizetype unusual = 0;
    qsizetype doubleBlanks = 0;

    bool mayHaveDigit() const { return asciiDigits || unusual; }
    bool mayNeedCollapse() const { return doubleBlanks || unusual; }

    void count(const char16_t *s, qsizetype n)
    {
        // Counted in lanes as wide as a code unit with no branch and no early
        // exit, which the compiler vectorises: this runs for every line.
        // A part is short enough that no count can wrap. Each code unit is
        // looked at with the one after it; the last has none.
        quint16 x = 0, dash = 0, dot = 0, colon = 0, bracket = 0, digit = 0, odd = 0, doubleBlank = 0;
        const auto add = [&](char16_t c, char16_t after) {
            x += c == u'x';
            dash += c == u'-';
            dot += c == u'.';
            colon += c == u':';
            bracket += (c == u'[') | (c == u']');
            digit += (c >= u'0') & (c <= u'9');
            odd += (c < u' ') | (c >= 0x80);
            doubleBlank += (c == u' ') & (after == u' ');
        };
        for (qsizetype i = 0; i + 1 < n; ++i)
            add(s[i], s[i + 1]);
        if (n > 0)
            add(s[n - 1], 0);
        this->x += x;
        dashes += dash;
        dots += dot;
        colons += colon;
        brackets += bracket;
        asciiDigits += digit;
        unusual += odd;
        doubleBlanks += doubleBlank;
    }
};

Traits traitsOf(QStringView text)
{
    Traits traits;
    constexpr qsizetype part = 0x8000;
    // Parts overlap by one code unit so that no blank pair is missed; a
    // character counted twice does no harm to an upper bound.
    for (qsizetype from = 0; from < text.size(); from += part) {
        const qsizetype begin = from == 0 ? 0 : from - 1;
        const qsizetype end = std::min(from + part, text.size());
        traits.count(text.utf16() + begin, end - begin);
    }
    return traits;
}

constexpr qsizetype fingerprintLength = 120;

// Runs `pass` on every gap between the stretches and adds what it replaces.
void applyPass(QStringView text, Stretches &stretches, void (*pass)(QStringView, Matches &))
{
    if (stretches.isEmpty()) {
        Matches matches(0, stretches);
        pass(text, matches);
        return;
    }
    Stretches found;
    qsizetype gap = 0;
    for (const Stretch &stretch : stretches) {
        if (stretch.from > gap) {
            Matches matches(gap, found);
            pass(text.sliced(gap, stretch.from - gap), matches);
        }
        gap = stretch.to;
    }
    if (text.size() > gap) {
        Matches matches(gap, found);
        pass(text.sliced(gap), matches);
    }
    if (found.isEmpty())
        return;
    Stretches merged;
    std::merge(stretches.cbegin(), stretches.cend(), found.cbegin(), found.cend(), std::back_inserter(merged),
               [](const Stretch &a, const Stretch &b) { return a.from < b.from; });
    stretches = merged;
}

// The text with the stretches replaced, up to `limit` code units of it.
void writeReplaced(QStringView text, const Stretches &stretches, char16_t *out, qsizetype limit)
{
    qsizetype copied = 0;
    const auto put = [&](QStringView part) {
        const qsizetype n = std::min(part.size(), limit);
        std::copy_n(part.utf16(), n, out);
        out += n;
        limit -= n;
    };
    for (const Stretch &stretch : stretches) {
        put(text.sliced(copied, stretch.from - copied));
        put(stretch.with);
        copied = stretch.to;
    }
    put(text.sliced(copied));
}

} // namespace

std::optional<ParsedLogFields> ParsedLogFields::parse(const QString &line)
{
    // A character is at least one code unit: a shorter line has fewer
    // characters too, whatever it holds.
    if (line.size() < 29)
        return std::nullopt;
    const Clusters c(line);
    const qsizetype n = c.count();
    if (n < 29)
        return std::nullopt;

    // The first 24 characters (timestamp and blank) are not examined.
    const qsizetype r = 24;
    ParsedLogFields fields;
    qsizetype typeColumn = 2;
    if (c.is(r, u'D') && (c.is(r + 1, u'b') || c.is(r + 1, u'f')) && c.is(r + 2, u' ')) {
        fields.osLevel = c.is(r + 1, u'b') ? OsLogLevel::debug : OsLogLevel::dfault;
        typeColumn = 3;
    } else {
        if (c.is(r, u'I'))
            fields.osLevel = OsLogLevel::info;
        else if (c.is(r, u'E'))
            fields.osLevel = OsLogLevel::error;
        else if (c.is(r, u'F'))
            fields.osLevel = OsLogLevel::fault;
        else
            return std::nullopt;
        if (!c.is(r + 1, u' '))
            return std::nullopt;
    }

    const qsizetype sBegin = r + typeColumn;
    qsizetype messageBegin = sBegin;
    // The process column ends at the first "]"; when it is the last character
    // the whole rest is the message.
    const qsizetype processEnd = c.find(u']', sBegin, n);
    if (processEnd >= 0 && processEnd != n - 1) {
        qsizetype p = processEnd + 1;
        while (p < n && c.is(p, u' '))
            ++p;
        messageBegin = p;
        if (c.is(p, u'[')) {
            const qsizetype close = c.find(u']', p + 1, n);
            if (close >= 0) {
                // Split at the first ":" only; empty parts are dropped, so
                // "[:net]" names the subsystem "net".
                const qsizetype colon = c.find(u':', p + 1, close);
                QString first = c.text(p + 1, colon < 0 ? close : colon);
                QString second = colon < 0 ? QString() : c.text(colon + 1, close);
                if (first.isEmpty()) {
                    fields.subsystem = std::move(second);
                } else {
                    fields.subsystem = std::move(first);
                    fields.category = std::move(second);
                }
                messageBegin = close + 1;
            }
        }
    }

    // Trim blanks, tabs and space separators, never line ends.
    qsizetype begin = messageBegin;
    qsizetype end = n;
    while (begin < end && c.isBlankOrSpaceSeparator(begin))
        ++begin;
    while (end > begin && c.isBlankOrSpaceSeparator(end - 1))
        --end;
    fields.message = c.text(begin, end);
    fields.fingerprint = fingerprintOf(fields.message);
    return fields;
}

namespace {

// Where the passes leave a message: what they replace, and how long the
// replaced text is before the cut.
struct Masked
{
    Stretches stretches;
    qsizetype length = 0;
    bool plain = true; // every code unit is an ASCII character
};

Masked masked(const QString &message)
{
    // The order matters: "10:30:45" becomes "*:45" because the host-and-port
    // pass takes "10:30" before long numbers are looked at.
    Masked result;
    Stretches &stretches = result.stretches;
    const Traits traits = traitsOf(message);
    if (traits.x)
        applyPass(message, stretches, maskHexNumbers);
    if (traits.dashes >= 4)
        applyPass(message, stretches, maskUuids);
    if (traits.dots >= 3)
        applyPass(message, stretches, maskIpv4Addresses);
    if (traits.colons)
        applyPass(message, stretches, maskHostPorts);
    if (traits.mayHaveDigit())
        applyPass(message, stretches, maskLongNumbers);
    if (traits.brackets >= 2 && traits.colons)
        applyPass(message, stretches, maskHexPairs);
    if (traits.mayNeedCollapse())
        applyPass(message, stretches, collapseWhiteSpace);

    result.length = message.size();
    for (const Stretch &stretch : stretches)
        result.length += stretch.with.size() - (stretch.to - stretch.from);
    result.plain = !traits.unusual;
    return result;
}

// A fingerprint with characters beyond ASCII, written into `buffer`: cut
// at a character's boundary.
QStringView unusualFingerprint(const QString &message, const Masked &m, ParsedLogFields::FingerprintBuffer &buffer)
{
    buffer.resize(m.length);
    writeReplaced(message, m.stretches, buffer.data(), m.length);
    const QStringView whole(buffer.constData(), m.length);
    return whole.first(Graphemes::prefixLength(whole, fingerprintLength));
}

} // namespace

QString ParsedLogFields::fingerprintOf(const QString &message)
{
    const Masked m = masked(message);
    if (m.length <= fingerprintLength && m.stretches.isEmpty())
        return message;
    if (m.plain) {
        // Plain ASCII stays plain: every code unit is a character, and the
        // cut needs no boundary analysis nor any copy beyond it.
        QString fingerprint(std::min(m.length, fingerprintLength), Qt::Uninitialized);
        writeReplaced(message, m.stretches, reinterpret_cast<char16_t *>(fingerprint.data()), fingerprint.size());
        return fingerprint;
    }
    FingerprintBuffer replaced;
    return unusualFingerprint(message, m, replaced).toString();
}

QStringView ParsedLogFields::fingerprintView(const QString &message, FingerprintBuffer &buffer)
{
    const Masked m = masked(message);
    if (m.length <= fingerprintLength && m.stretches.isEmpty())
        return message;
    if (m.plain) {
        const qsizetype length = std::min(m.length, fingerprintLength);
        buffer.resize(length);
        writeReplaced(message, m.stretches, buffer.data(), length);
        return QStringView(buffer.constData(), length);
    }
    return unusualFingerprint(message, m, buffer);
}
