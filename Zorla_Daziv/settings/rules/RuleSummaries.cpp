/*
 * Turns stream rules into the texts and symbols the rules list shows: a symbol per template, a
 * trigger summary, a scope summary, a badge, and the alert text for rules whose actions change
 * processes. triggerSummary looks up a table indexed by the trigger type's number. Compile-time
 * checks make that table cover every kind of trigger in order.
 */
#include "settings/rules/RuleSummaries.h"

#include "l10n/CountedText.h"
#include "l10n/FormattedTexts.h"
#include "l10n/TextLookup.h"
#include "rules/RuleText.h"
#include "settings/rules/TriggerPatternFields.h"
#include "widgets/LeftToRight.h"

#include <QStringList>

#include <algorithm>

namespace RuleSummaries {

namespace {

// The key is read as Latin-1 and filled with the values in order.
QString templated(const char *key, const QList<QVariant> &values)
{
    return localized(QString::fromLatin1(key), values);
}

// The first two pieces of a pattern cut at ":"; the second is empty when
// there is none.
std::pair<QString, std::optional<QString>> firstTwoParts(const QString &pattern)
{
    // split always yields at least one piece, so at(0) exists even for an empty pattern.
    // "api:10:x" gives "api" and "10"; "api" gives "api" and no second piece.
    const QStringList parts = pattern.split(QLatin1Char(':'));
    return {parts.at(0), parts.size() >= 2 ? std::optional<QString>(parts.at(1)) : std::nullopt};
}

} // namespace

QString templateSymbol(StreamRuleTemplate kind)
{
    using T = StreamRuleTemplate;
    switch (kind) {
    case T::portConflict:
        return QStringLiteral("network.badge.shield.half.filled");
    case T::slowResponse:
        return QStringLiteral("tortoise");
    case T::buildComplete:
        return QStringLiteral("checkmark.seal");
    case T::errorSpike:
        return QStringLiteral("chart.line.uptrend.xyaxis");
    case T::serviceSilent:
        return QStringLiteral("moon.zzz");
    case T::debugMarker:
        return QStringLiteral("ant");
    case T::memoryWarning:
        return QStringLiteral("memorychip");
    }
    // Reached only for a value outside the listed cases, which gets an empty symbol name.
    return {};
}

QString triggerSummary(const StreamTrigger &trigger)
{
    using T = StreamTrigger::TriggerType;
    // One row per kind of trigger, in the order of streamTriggerKinds: its
    // summary from the pattern.
    struct SummaryRow {
        T type;
        QString (*summary)(const QString &pattern);
    };
    // The table is indexed by the enum's number, so entries must stay in the enum's order. The two
    // static_asserts below stop the build if the count or the order drifts.
    static constexpr SummaryRow rows[] = {
        {T::logContains,
         [](const QString &pattern) { return templated("streamRules.trigger.logContains", {LeftToRight::isolated(pattern)}); }},
        // The slashes belong to the pattern: isolated with it, they stay at
        // its ends in a right-to-left sentence.
        {T::logRegex,
         [](const QString &pattern) {
             return templated("streamRules.trigger.logRegex",
                              {LeftToRight::isolated(QLatin1Char('/') + pattern + QLatin1Char('/'))});
         }},
        {T::logLevel, [](const QString &pattern) { return templated("streamRules.trigger.logLevel", {pattern.toUpper()}); }},
        {T::healthCheckFailed,
         // The threshold the engine reads from the pattern.
         [](const QString &pattern) {
             return localizedCount(QStringLiteral("streamRules.trigger.healthCheckFailed"), RuleText::healthThreshold(pattern));
         }},
        {T::processExited, [](const QString &) { return localized(QStringLiteral("streamRules.trigger.processExited")); }},
        // The count and window the rule's form shows for the pattern.
        {T::frequency,
         [](const QString &pattern) {
             return L10n::streamRulesTriggerFrequency(TriggerPatternFields::frequencyCount(pattern),
                                                      TriggerPatternFields::frequencySeconds(pattern));
         }},
        {T::absence,
         [](const QString &pattern) {
             const auto [text, minutes] = firstTwoParts(pattern);
             // When the pattern has no colon, the minutes default to "5": "worker" reads as worker
             // with 5, "worker:10" as worker with 10.
             return L10n::streamRulesTriggerAbsence(LeftToRight::isolated(text), minutes.value_or(QStringLiteral("5")));
         }},
    };
    static_assert(std::size(rows) == std::size(streamTriggerKinds), "every kind of trigger has its summary");
    static_assert(rowsInCaseOrder(rows));
    return rows[std::size_t(trigger.type)].summary(trigger.pattern);
}

QString scopeSummary(const RuleScope &scope)
{
    if (scope.isAllServices())
        return localized(QStringLiteral("streamRules.scope.allServices"));
    return localizedCount(QStringLiteral("streamRules.scope.specific"), scope.serviceIds().size());
}

Badge badge(const StreamRule &rule)
{
    // An experimental note wins over a destructive action, so such a rule shows only the
    // experimental badge.
    if (rule.experimentalNote)
        return Badge::experimental;
    if (rule.hasServiceAffectingAction())
        return Badge::destructive;
    return Badge::none;
}

QString destructiveActionTypeNames(const StreamRule &rule)
{
    // Only actions that change processes are kept. Names are NFC-normalised before comparing, so
    // two spellings of the same text count once.
    QList<QList<uint>> names;
    for (const StreamAction &action : rule.actions) {
        if (!StreamAction::changesProcesses(action.type))
            continue;
        // Compared as code points: UTF-16 units would put a character past
        // U+FFFF before one of U+E000 to U+FFFF.
        const QList<uint> name = StreamAction::displayName(action.type).normalized(QString::NormalizationForm_C).toUcs4();
        if (!names.contains(name))
            names.append(name);
    }
    // The lists of code points compare element by element, which gives code point order for the
    // joined names.
    std::sort(names.begin(), names.end());
    QStringList texts;
    for (const QList<uint> &name : names)
        texts << QString::fromUcs4(reinterpret_cast<const char32_t *>(name.constData()), name.size());
    return texts.join(QStringLiteral(", "));
}

QString destructiveAlertMessage(const StreamRule &rule)
{
    QString message = L10n::streamRulesDestructiveAlertBody(rule.name, destructiveActionTypeNames(rule));
    // The experimental note goes after a blank line and a warning sign.
    if (rule.experimentalNote)
        message += QStringLiteral("\n\n\u26A0\uFE0F ") + *rule.experimentalNote;
    // The footer text is appended straight after the body or note, with no separator added here.
    return message + localized(QStringLiteral("streamRules.destructiveAlertFooter"));
}

} // namespace RuleSummaries
