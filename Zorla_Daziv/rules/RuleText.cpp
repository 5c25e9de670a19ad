#include "rules/RuleText.h"

#include <cstring>
#include <limits>

namespace RuleText {

namespace {

bool startsAt(const char16_t *text, qsizetype size, qsizetype at, QStringView word)
{
    return size - at >= word.size() && std::memcmp(text + at, word.utf16(), size_t(word.size()) * sizeof(char16_t)) == 0;
}

} // namespace

bool containsText(QStringView haystack, QStringView needle)
{
    const qsizetype length = needle.size();
    if (length == 0 || length > haystack.size())
        return false;
    // The first character is looked for with the library's vectorised
    // search; most lines hold it seldom enough that the rest is compared
    // at few places.
    const char16_t *text = haystack.utf16();
    const QChar first = needle.front();
    const qsizetype last = haystack.size() - length;
    for (qsizetype at = 0; at <= last; ++at) {
        const qsizetype found = QStringView(text + at, last - at + 1).indexOf(first);
        if (found < 0)
            return false;
        at += found;
        if (startsAt(text, haystack.size(), at, needle))
            return true;
    }
    return false;
}

QString lowered(const QString &text)
{
    const char16_t *begin = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *end = begin + text.size();
    const char16_t *firstUpper = nullptr;
    for (const char16_t *c = begin; c != end; ++c) {
        if (*c >= 0x80)
            return text.toLower();
        if (!firstUpper && *c >= u'A' && *c <= u'Z')
            firstUpper = c;
    }
    if (!firstUpper)
        return text; // shared, as toLower() gives it
    QString result = text;
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    for (qsizetype i = firstUpper - begin; i < result.size(); ++i) {
        if (out[i] >= u'A' && out[i] <= u'Z')
            out[i] = char16_t(out[i] + (u'a' - u'A'));
    }
    return result;
}

LogLevel detectLogLevel(const QString &lowercasedLine)
{
    // One pass: an error word anywhere wins over a warning before it.
    const auto *text = reinterpret_cast<const char16_t *>(lowercasedLine.constData());
    const qsizetype size = lowercasedLine.size();
    bool warn = false;
    for (qsizetype i = 0; i < size; ++i) {
        switch (text[i]) {
        case u'e':
            if (startsAt(text, size, i, u"error"))
                return LogLevel::error;
            break;
        case u'[':
            if (startsAt(text, size, i, u"[err]"))
                return LogLevel::error;
            break;
        case u'f':
            if (startsAt(text, size, i, u"fatal"))
                return LogLevel::error;
            break;
        case u'w':
            warn = warn || startsAt(text, size, i, u"warn");
            break;
        default:
            break;
        }
    }
    return warn ? LogLevel::warn : LogLevel::info;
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
    const QRegularExpressionMatch match = expression.match(line);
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

std::optional<QStringList> captureGroups(const QRegularExpression &expression, const QString &line)
{
    if (!expression.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = expression.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    QStringList captures;
    for (int i = 1; i <= match.lastCapturedIndex(); ++i) {
        if (match.capturedStart(i) >= 0)
            captures.append(match.captured(i));
    }
    return captures;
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
