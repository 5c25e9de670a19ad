#include "rules/RuleText.h"

#include "l10n/TextLookup.h"
#include "platform/UnitRun.h"

#include <cstring>
#include <limits>

namespace RuleText {

namespace {

bool startsAt(const char16_t *text, qsizetype size, qsizetype at, QStringView word)
{
    return size - at >= word.size() && std::memcmp(text + at, word.utf16(), size_t(word.size()) * sizeof(char16_t)) == 0;
}

// Whether `text` holds no surrogate code unit, which makes it valid UTF-16
// without a look at its pairs. Looked for without a branch per unit, in a
// form the compiler makes vector code of.
bool withoutSurrogates(QStringView text)
{
    const char16_t *units = text.utf16();
    char16_t surrogates = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        surrogates |= char16_t((units[i] & 0xf800) == 0xd800);
    return surrogates == 0;
}

} // namespace

bool containsText(QStringView haystack, QStringView needle)
{
    const qsizetype length = needle.size();
    if (length == 0 || length > haystack.size())
        return false;
    const char16_t *text = haystack.utf16();
    const qsizetype size = haystack.size();
    if (length == 1)
        return QStringView(text, size).indexOf(needle.front()) >= 0;
    // The places where the needle's first two characters stand, looked for
    // eight at a time (UnitRun): a pair is far rarer in a line than its
    // first character alone, which a search would stop at again and again.
    // The rest is compared only there.
    const char16_t first = needle.front().unicode();
    const char16_t second = needle.at(1).unicode();
    const qsizetype last = size - length; // the last place the needle may begin
    const auto beginsAt = [&](qsizetype at) {
        return text[at] == first && text[at + 1] == second && startsAt(text, size, at, needle);
    };
    const UnitRun::Units firsts = UnitRun::all(first);
    const UnitRun::Units seconds = UnitRun::all(second);
    qsizetype at = 0;
    // A run's last place reads the unit after it: at most the last one.
    for (; at + UnitRun::length - 1 <= last; at += UnitRun::length) {
        if (!UnitRun::any((UnitRun::at(text + at) == firsts) & (UnitRun::at(text + at + 1) == seconds)))
            continue;
        for (qsizetype k = 0; k < UnitRun::length; ++k) {
            if (beginsAt(at + k))
                return true;
        }
    }
    for (; at <= last; ++at) {
        if (beginsAt(at))
            return true;
    }
    return false;
}

QString lowered(const QString &text)
{
    QString room;
    return lowered(text, room);
}

const QString &lowered(const QString &text, QString &room)
{
    // Two passes the compiler makes vector code of, with no branch per
    // character: whether there is anything to change, then the change.
    const char16_t *begin = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    // Both flags are code units: a bool among them keeps the compiler from
    // the vector form, and the first pass then costs more than the second.
    char16_t all = 0;
    char16_t upper = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = begin[i];
        all |= c;
        upper |= char16_t(char16_t(c - u'A') < 26);
    }
    if (all >= 0x80) {
        room = text.toLower();
        return room;
    }
    if (upper == 0)
        return text; // shared, as toLower() gives it
    room.resize(size); // its memory kept, unless another holds it too
    char16_t *out = reinterpret_cast<char16_t *>(room.data());
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = begin[i];
        out[i] = char16_t(c + (char16_t(c - u'A') < 26 ? u'a' - u'A' : 0));
    }
    return room;
}

QString levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::info:
        break;
    case LogLevel::warn:
        return localized(QStringLiteral("streamRuleEditor.levelWarn"));
    case LogLevel::error:
        return localized(QStringLiteral("streamRuleEditor.levelError"));
    }
    return localized(QStringLiteral("streamRuleEditor.levelInfo"));
}

QString levelPatternName(const QString &pattern)
{
    for (const LogLevel level : {LogLevel::info, LogLevel::warn, LogLevel::error}) {
        if (pattern.compare(textOf(level), Qt::CaseInsensitive) == 0)
            return levelName(level);
    }
    return pattern;
}

LogLevel detectLogLevel(const QString &lowercasedLine)
{
    return detectLogLevels(lowercasedLine).engine;
}

LineLevels detectLogLevels(const QString &lowercasedLine)
{
    // One look for all four words, mostly at every third or fourth code
    // unit: a window of four can begin "erro", "[err", "fata" or "warn" only
    // where its last unit is an "o", an "r", an "a" or an "n", and the last
    // unit tells how far the window may move on without passing over a
    // place where one of them begins (by one on an "r" or a "t", two on an
    // "e" or an "a", three on a "[", an "f" or a "w", four on anything
    // else). "error" anywhere settles both levels; "[err]" and "fatal" only
    // the engine's, whose store level may still be a warning or an error
    // further on.
    const auto *text = reinterpret_cast<const char16_t *>(lowercasedLine.constData());
    const qsizetype size = lowercasedLine.size();
    bool engineError = false;
    bool warn = false;
    for (qsizetype i = 0; i + 4 <= size;) {
        switch (text[i + 3]) {
        case u'o':
            if (startsAt(text, size, i, u"error"))
                return {LogLevel::error, LogLevel::error};
            i += 4;
            break;
        case u'r':
            engineError = engineError || startsAt(text, size, i, u"[err]");
            i += 1;
            break;
        case u'a':
            engineError = engineError || startsAt(text, size, i, u"fatal");
            i += 2;
            break;
        case u'n':
            warn = warn || startsAt(text, size, i, u"warn");
            i += 4;
            break;
        case u't':
            i += 1;
            break;
        case u'e':
            i += 2;
            break;
        case u'[':
        case u'f':
        case u'w':
            i += 3;
            break;
        default:
            i += 4;
            break;
        }
    }
    const LogLevel stored = warn ? LogLevel::warn : LogLevel::info;
    return {engineError ? LogLevel::error : stored, stored};
}

std::optional<qint64> parseInteger(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    // Accumulate negatively so that the minimum value parses too.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

qint64 healthThreshold(const QString &pattern)
{
    return parseInteger(pattern).value_or(3);
}

std::optional<FrequencyPattern> parseFrequencyPattern(const QString &pattern)
{
    const QList<QStringView> parts = QStringView(pattern).split(u':');
    if (parts.size() != 2)
        return std::nullopt;
    const std::optional<qint64> count = parseInteger(parts.at(0));
    const std::optional<qint64> seconds = parseInteger(parts.at(1));
    if (!count || !seconds)
        return std::nullopt;
    return FrequencyPattern{*count, *seconds};
}

QString absenceText(const QString &pattern)
{
    const qsizetype colon = pattern.indexOf(u':');
    return colon < 0 ? pattern : pattern.left(colon);
}

QString absenceMinutesText(const QString &pattern)
{
    return pattern.mid(pattern.lastIndexOf(u':') + 1);
}

qint64 absenceMinutes(const QString &pattern)
{
    return parseInteger(absenceMinutesText(pattern)).value_or(5);
}

QRegularExpression ruleExpression(const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::UseUnicodePropertiesOption);
}

QRegularExpression budgetedExpression(const QString &pattern)
{
    return ruleExpression(QStringLiteral("(*LIMIT_MATCH=%1)").arg(matchStepBudget) + pattern);
}

RuleMatch matchWithinBudget(const QRegularExpression &expression, const QString &line)
{
    if (!expression.isValid())
        return {};
    // The library checks every line for valid UTF-16 before it matches, a
    // pass over the line that costs a good part of the match; a line
    // without surrogates needs none. One with them is checked as ever.
    const QRegularExpressionMatch match =
        expression.match(line, 0, QRegularExpression::NormalMatch,
                         withoutSurrogates(line) ? QRegularExpression::DontCheckSubjectStringMatchOption
                                                 : QRegularExpression::NoMatchOption);
    // A valid expression answers an invalid match only when the library
    // gave up (its step limit).
    if (!match.isValid())
        return {RuleMatch::Result::overBudget, {}};
    if (!match.hasMatch())
        return {};
    RuleMatch found{RuleMatch::Result::matched, {}};
    for (int i = 1; i <= match.lastCapturedIndex(); ++i) {
        if (match.capturedStart(i) >= 0)
            found.captures.append(match.captured(i));
    }
    return found;
}

namespace {

void appendEscaped(QString &out, const QString &text)
{
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'"': out += QLatin1String("\\\""); break;
        case u'\'': out += QLatin1String("\\'"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        case 0: out += QLatin1String("\\0"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
            else
                out += c;
        }
    }
}

} // namespace

QString captureListText(const QStringList &captures)
{
    QString out = QStringLiteral("[");
    for (qsizetype i = 0; i < captures.size(); ++i) {
        if (i > 0)
            out += QLatin1String(", ");
        out += u'"';
        appendEscaped(out, captures.at(i));
        out += u'"';
    }
    out += u']';
    return out;
}

} // namespace RuleText
