#include "state/ParsedLogFields.h"

#include "platform/Graphemes.h"

#include <QChar>
#include <QVarLengthArray>

#include <climits>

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
        return c == u' ' || (c >= 0x09 && c <= 0x0d);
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
// The seven replacements. Each scans its input once, left to right, taking
// the leftmost match and going on after it, exactly as a global regular
// expression replacement does. A pass writes `out` only when it replaces
// something and answers whether it did.

using Buffer = QVarLengthArray<char16_t, 512>;

class Rewriter
{
public:
    Rewriter(QStringView in, Buffer &out) : m_in(in), m_out(out) {}
    void replace(qsizetype from, qsizetype to, QStringView with)
    {
        if (!m_changed) {
            m_out.clear();
            m_changed = true;
        }
        m_out.append(m_in.utf16() + m_copied, from - m_copied);
        m_out.append(with.utf16(), with.size());
        m_copied = to;
    }
    bool finish()
    {
        if (m_changed)
            m_out.append(m_in.utf16() + m_copied, m_in.size() - m_copied);
        return m_changed;
    }

private:
    QStringView m_in;
    Buffer &m_out;
    qsizetype m_copied = 0;
    bool m_changed = false;
};

const QStringView star = u"*";

// 0x[0-9a-fA-F]+
bool maskHexNumbers(QStringView s, Buffer &out)
{
    Rewriter w(s, out);
    const qsizetype n = s.size();
    for (qsizetype i = 0; i + 2 < n;) {
        if (s[i] == u'0' && s[i + 1] == u'x' && isHexDigit(s[i + 2].unicode())) {
            qsizetype e = i + 3;
            while (e < n && isHexDigit(s[e].unicode()))
                ++e;
            w.replace(i, e, star);
            i = e;
        } else {
            ++i;
        }
    }
    return w.finish();
}

// [0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}
bool maskUuids(QStringView s, Buffer &out)
{
    Rewriter w(s, out);
    const qsizetype n = s.size();
    for (qsizetype i = 0; i + 36 <= n;) {
        bool match = s[i + 8] == u'-' && s[i + 13] == u'-' && s[i + 18] == u'-' && s[i + 23] == u'-';
        for (qsizetype k = 0; match && k < 36; ++k) {
            if (k != 8 && k != 13 && k != 18 && k != 23)
                match = isHexDigit(s[i + k].unicode());
        }
        if (match) {
            w.replace(i, i + 36, star);
            i += 36;
        } else {
            ++i;
        }
    }
    return w.finish();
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

bool maskIpv4Addresses(QStringView s, Buffer &out)
{
    Rewriter w(s, out);
    const qsizetype n = s.size();
    // The shortest address is seven characters.
    for (qsizetype i = 0; i + 7 <= n;) {
        const qsizetype end = digitAt(s, i) ? ipv4MatchEnd(s, i) : -1;
        if (end > 0) {
            w.replace(i, end, star);
            i = end;
        } else {
            ++i;
        }
    }
    return w.finish();
}

// [a-zA-Z0-9.-]+:\d{2,5}
bool maskHostPorts(QStringView s, Buffer &out)
{
    Rewriter w(s, out);
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n;) {
        if (!isHostCharacter(s[i].unicode())) {
            ++i;
            continue;
        }
        qsizetype e = i + 1;
        while (e < n && isHostCharacter(s[e].unicode()))
            ++e;
        // Every start inside this run ends at the same place, so they all
        // match or fail together.
        if (e < n && s[e] == u':') {
            qsizetype end;
            if (countDigits(s, e + 1, 5, end) >= 2) {
                w.replace(i, end, star);
                i = end;
                continue;
            }
        }
        i = e;
    }
    return w.finish();
}

// \b\d{4,}\b: a whole run of four or more digits with no letter, number or
// "_" on either side.
bool maskLongNumbers(QStringView s, Buffer &out)
{
    Rewriter w(s, out);
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n;) {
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
    return w.finish();
}

// \[[0-9a-f]+:[0-9a-f]+\]
bool maskHexPairs(QStringView s, Buffer &out)
{
    Rewriter w(s, out);
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n;) {
        if (s[i] != u'[') {
            ++i;
            continue;
        }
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
    return w.finish();
}

// \s+ -> " "; a lone blank is already its own replacement.
bool collapseWhiteSpace(QStringView s, Buffer &out)
{
    Rewriter w(s, out);
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n;) {
        if (!isWhiteSpace(s[i].unicode())) {
            ++i;
            continue;
        }
        qsizetype e = i + 1;
        while (e < n && isWhiteSpace(s[e].unicode()))
            ++e;
        if (e - i > 1 || s[i] != u' ')
            w.replace(i, e, u" ");
        i = e;
    }
    return w.finish();
}

// Which passes can match at all, from one look at the message: each needs a
// character that the passes before it never add ("x", "-", ".", ":", a
// digit, "[", white space other than a lone blank), so most messages skip
// most passes.
enum Pass : unsigned {
    HexNumbers = 1,
    Uuids = 2,
    Ipv4Addresses = 4,
    HostPorts = 8,
    LongNumbers = 16,
    HexPairs = 32,
    WhiteSpace = 64,
};

unsigned possiblePasses(QStringView s)
{
    bool x = false, dash = false, dot = false, colon = false, digit = false, bracket = false, space = false;
    char16_t previous = 0;
    for (const QChar ch : s) {
        const char16_t c = ch.unicode();
        if (c >= 0x80) {
            // Decimal digits and white space beyond ASCII; checked by the passes.
            digit = true;
            space = space || isWhiteSpace(c);
        } else if (isAsciiDigit(c)) {
            digit = true;
        } else {
            switch (c) {
            case u'x':
                x = true;
                break;
            case u'-':
                dash = true;
                break;
            case u'.':
                dot = true;
                break;
            case u':':
                colon = true;
                break;
            case u'[':
                bracket = true;
                break;
            case u' ':
                space = space || previous == u' ';
                break;
            default:
                space = space || isWhiteSpace(c);
                break;
            }
        }
        previous = c;
    }
    unsigned passes = 0;
    if (x && digit)
        passes |= HexNumbers;
    if (dash)
        passes |= Uuids;
    if (dot && digit)
        passes |= Ipv4Addresses;
    if (colon && digit)
        passes |= HostPorts;
    if (digit)
        passes |= LongNumbers;
    if (bracket && colon)
        passes |= HexPairs;
    if (space)
        passes |= WhiteSpace;
    return passes;
}

constexpr qsizetype fingerprintLength = 120;

// Code units in the first `limit` characters, or -1 when the text has no
// more than `limit` characters.
qsizetype prefixLength(QStringView text, qsizetype limit)
{
    const qsizetype end = Graphemes::prefixLength(text, limit);
    return end < text.size() ? end : -1;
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

QString ParsedLogFields::fingerprintOf(const QString &message)
{
    Buffer first;
    Buffer second;
    QStringView current = message;
    Buffer *next = &first;
    bool changed = false;
    const auto apply = [&](bool (*pass)(QStringView, Buffer &)) {
        if (pass(current, *next)) {
            current = QStringView(next->constData(), next->size());
            next = next == &first ? &second : &first;
            changed = true;
        }
    };
    // The order matters: "10:30:45" becomes "*:45" because the host-and-port
    // pass takes "10:30" before long numbers are looked at.
    const unsigned may = possiblePasses(message);
    if (may & HexNumbers)
        apply(maskHexNumbers);
    if (may & Uuids)
        apply(maskUuids);
    if (may & Ipv4Addresses)
        apply(maskIpv4Addresses);
    if (may & HostPorts)
        apply(maskHostPorts);
    if (may & LongNumbers)
        apply(maskLongNumbers);
    if (may & HexPairs)
        apply(maskHexPairs);
    if (may & WhiteSpace)
        apply(collapseWhiteSpace);

    const qsizetype cut = prefixLength(current, fingerprintLength);
    if (cut >= 0)
        return current.first(cut).toString();
    return changed ? current.toString() : message;
}
