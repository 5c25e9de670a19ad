#include "rules/TriggerHandling.h"

#include "l10n/TextLookup.h"
#include "rules/RuleText.h"

namespace {

using T = StreamTrigger::TriggerType;

QString synthetic(const char *key, const QList<QVariant> &args = {})
{
    return localized(QString::fromLatin1(key), args);
}

constexpr TriggerHandling rows[] = {
    {T::logContains, true, "engineMatch.noSubstringMatch",
     [](const QString &pattern) { return synthetic("engineSynthetic.logContains", {pattern}); }},
    {T::logRegex, true, "engineMatch.noRegexMatch",
     [](const QString &pattern) { return synthetic("engineSynthetic.logRegex", {pattern}); }},
    {T::logLevel, true, nullptr,
     [](const QString &pattern) { return synthetic("engineSynthetic.logLevel", {pattern.toUpper()}); }},
    {T::healthCheckFailed, false, nullptr,
     [](const QString &pattern) { return synthetic("engineSynthetic.healthCheckFailed", {pattern}); }},
    {T::processExited, false, nullptr, [](const QString &) { return synthetic("engineSynthetic.processExited"); }},
    {T::frequency, true, nullptr, [](const QString &) { return synthetic("engineSynthetic.frequency"); }},
    {T::absence, false, nullptr,
     [](const QString &pattern) { return synthetic("engineSynthetic.absence", {RuleText::absenceMinutesText(pattern)}); }},
};
static_assert(std::size(rows) == std::size(streamTriggerKinds), "every kind of trigger has its row");
static_assert(rowsInCaseOrder(rows));

} // namespace

const TriggerHandling &TriggerHandling::of(StreamTrigger::TriggerType type)
{
    return rows[std::size_t(type)];
}
