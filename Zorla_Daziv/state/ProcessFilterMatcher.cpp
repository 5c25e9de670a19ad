/*
 * Decides whether a command line passes a process filter rule by the rule's type, and reports
 * where a regex pattern fails to compile. Regex patterns become case-insensitive expressions with
 * Unicode properties. A matcher keeps a hash of compiled expressions keyed by pattern text:
 * expression() fills it on first use and empties it whole once it holds cacheLimit entries. The
 * free function builds a throwaway matcher for one test, so nothing is kept between its calls.
 */
#include "state/ProcessFilterMatcher.h"

#include "platform/Graphemes.h"
#include "state/AttachedProcess.h"
#include "state/ProcessFilterRule.h"

#include <algorithm>

namespace {

// Expressions kept per matcher; past this many distinct patterns (a user
// typing one in a field) the cache starts again.
constexpr qsizetype cacheLimit = 64;

QRegularExpression filterExpression(const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::UseUnicodePropertiesOption);
}

} // namespace

std::optional<ProcessFilterMatcher::PatternError> ProcessFilterMatcher::patternError(const ProcessFilterRule &rule)
{
    if (rule.filterType != ProcessFilterRule::FilterType::regex)
        return std::nullopt;
    const QRegularExpression compiled = filterExpression(rule.pattern);
    if (compiled.isValid())
        return std::nullopt;
    // The offset is forced into 0…size and then turned from code units into graphemes; for
    // example, an offset of 3 in a 3-unit pattern gives character 3 and atEnd true.
    const qsizetype offset = std::clamp<qsizetype>(compiled.patternErrorOffset(), 0, rule.pattern.size());
    return PatternError{compiled.errorString(), Graphemes::count(QStringView(rule.pattern).left(offset)),
                        offset == rule.pattern.size()};
}

bool ProcessFilterMatcher::matches(const QString &command, const ProcessFilterRule &rule)
{
    switch (rule.filterType) {
    case ProcessFilterRule::FilterType::pathContains:
        // Case folding rather than one locale's rules, so a Turkish locale
        // does not make "I" and "i" strangers.
        return command.contains(rule.pattern, Qt::CaseInsensitive);
    case ProcessFilterRule::FilterType::regex: {
        const QRegularExpression &compiled = expression(rule.pattern);
        // A pattern that fails to compile is cached like any other, so it is compiled once and
        // then matches nothing.
        return compiled.isValid() && compiled.match(command).hasMatch();
    }
    case ProcessFilterRule::FilterType::derivedData:
        return command.contains(QLatin1String("DerivedData"), Qt::CaseSensitive);
    }
    // Reached only for a filterType value outside the enum's three cases.
    return false;
}

bool ProcessFilterMatcher::matches(const AttachedProcess &process, const ProcessFilterRule &rule)
{
    return matches(process.command, rule);
}

const QRegularExpression &ProcessFilterMatcher::expression(const QString &pattern)
{
    auto found = m_expressions.constFind(pattern);
    if (found != m_expressions.constEnd())
        return *found;
    // Clearing can drop the expression behind a reference from an earlier call, so such a
    // reference is not kept past the next call.
    if (m_expressions.size() >= cacheLimit)
        m_expressions.clear();
    QRegularExpression compiled = filterExpression(pattern);
    // Pays the full compilation here, once per pattern, rather than on the first match.
    compiled.optimize();
    // The reference is to the copy held in the hash and stays valid until m_expressions next
    // changes.
    return *m_expressions.insert(pattern, compiled);
}

bool processMatchesFilter(const AttachedProcess &process, const ProcessFilterRule &rule)
{
    ProcessFilterMatcher matcher;
    return matcher.matches(process, rule);
}
