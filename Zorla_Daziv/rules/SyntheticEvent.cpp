#include "rules/SyntheticEvent.h"

#include "l10n/TextLookup.h"
#include "rules/RuleText.h"

namespace SyntheticEvent {

QString eventText(const StreamRule &rule)
{
    using T = StreamTrigger::TriggerType;
    const QString &pattern = rule.trigger.pattern;
    switch (rule.trigger.type) {
    case T::logContains:
        return localized(QStringLiteral("engineSynthetic.logContains"), {pattern});
    case T::logRegex:
        return localized(QStringLiteral("engineSynthetic.logRegex"), {pattern});
    case T::logLevel:
        return localized(QStringLiteral("engineSynthetic.logLevel"), {pattern.toUpper()});
    case T::healthCheckFailed:
        return localized(QStringLiteral("engineSynthetic.healthCheckFailed"), {pattern});
    case T::processExited:
        return localized(QStringLiteral("engineSynthetic.processExited"));
    case T::frequency:
        return localized(QStringLiteral("engineSynthetic.frequency"));
    case T::absence:
        break;
    }
    return localized(QStringLiteral("engineSynthetic.absence"), {RuleText::absenceMinutesText(pattern)});
}

QStringList captures(const StreamRule &rule)
{
    if (rule.trigger.type != StreamTrigger::TriggerType::logRegex)
        return {};
    const QString &pattern = rule.trigger.pattern;
    // count() of a needle counts overlapping hits; "(?:" cannot overlap itself.
    const qsizetype groups = pattern.count(u'(') - pattern.count(QStringView(u"(?:"));
    QStringList list;
    for (qsizetype i = 1; i <= groups; ++i)
        list.append(QStringLiteral("TEST%1").arg(i));
    return list;
}

} // namespace SyntheticEvent
