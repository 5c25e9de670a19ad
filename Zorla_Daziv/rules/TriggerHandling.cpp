/*
 * Holds one row per trigger kind. Each row says whether log lines drive the kind, which key
 * explains a miss, how a manual test's event text is made, and how the thread that read a line may
 * match it ahead. of() indexes the table by the enum's value. The static_asserts keep the table's
 * size and order in step with streamTriggerKinds, so a new kind cannot be added without its row.
 */
#include "rules/TriggerHandling.h"

#include "l10n/TextLookup.h"
#include "rules/RuleText.h"

namespace {

using T = StreamTrigger::TriggerType;
using Ahead = TriggerHandling::AheadPattern;
using Match = RuleLineMatch;

QString synthetic(const char *key, const QList<QVariant> &args = {})
{
    return localized(QString::fromLatin1(key), args);
}

// Substring matches carry no captures.
Match matchedIf(bool matched)
{
    return {matched ? Match::Result::matched : Match::Result::noMatch, {}};
}

// The pattern is lower-cased once at publication, and the line arrives already lowered, so the
// match ignores case.
constexpr TriggerHandling::AheadMatch containsAhead{
    [](const QString &pattern) { return Ahead{pattern.toLower(), std::nullopt}; },
    [](const Ahead &pattern, const QString &, const QString &lowered) {
        return matchedIf(RuleText::containsText(lowered, pattern.lowered));
    }};

// Unlike the substring rows, this one matches the original line, so case and captures come from
// the text as read.
constexpr TriggerHandling::AheadMatch expressionAhead{
    [](const QString &pattern) {
        // Compiled where the rules are published: matching then changes
        // nothing in it, on whatever thread.
        QRegularExpression expression = RuleText::budgetedExpression(pattern);
        expression.optimize();
        return Ahead{QString(), std::move(expression)};
    },
    [](const Ahead &pattern, const QString &line, const QString &) {
        return RuleText::matchWithinBudget(*pattern.expression, line);
    }};

// Whether the line is one the silence rule watches for.
constexpr TriggerHandling::AheadMatch absenceAhead{
    [](const QString &pattern) { return Ahead{RuleText::absenceText(pattern).toLower(), std::nullopt}; },
    [](const Ahead &pattern, const QString &, const QString &lowered) {
        // An empty watched text counts every line as a sign of life.
        return matchedIf(pattern.lowered.isEmpty() || lowered.contains(pattern.lowered));
    }};

constexpr TriggerHandling rows[] = {
    {T::logContains, true, "engineMatch.noSubstringMatch",
     [](const QString &pattern) { return synthetic("engineSynthetic.logContains", {pattern}); }, &containsAhead},
    {T::logRegex, true, "engineMatch.noRegexMatch",
     [](const QString &pattern) { return synthetic("engineSynthetic.logRegex", {pattern}); }, &expressionAhead},
    {T::logLevel, true, nullptr,
     [](const QString &pattern) { return synthetic("engineSynthetic.logLevel", {pattern.toUpper()}); }, nullptr},
    {T::healthCheckFailed, false, nullptr,
     [](const QString &pattern) { return synthetic("engineSynthetic.healthCheckFailed", {pattern}); }, nullptr},
    {T::processExited, false, nullptr, [](const QString &) { return synthetic("engineSynthetic.processExited"); },
     nullptr},
    {T::frequency, true, nullptr, [](const QString &) { return synthetic("engineSynthetic.frequency"); }, nullptr},
    {T::absence, false, nullptr,
     [](const QString &pattern) { return synthetic("engineSynthetic.absence", {RuleText::absenceMinutesText(pattern)}); },
     &absenceAhead},
};
static_assert(std::size(rows) == std::size(streamTriggerKinds), "every kind of trigger has its row");
static_assert(rowsInCaseOrder(rows));

} // namespace

const TriggerHandling &TriggerHandling::of(StreamTrigger::TriggerType type)
{
    // The enum value is taken directly as the index; only the static_asserts above make this
    // select the right row.
    return rows[std::size_t(type)];
}
