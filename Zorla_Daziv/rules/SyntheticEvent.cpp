/*
 * Makes what a manual test passes instead of a real event. The event text comes from the trigger
 * kind's row, and the placeholder captures come from a count of groups in an expression pattern.
 */
#include "rules/SyntheticEvent.h"

#include "rules/TriggerHandling.h"

namespace SyntheticEvent {

QString eventText(const StreamRule &rule)
{
    return TriggerHandling::of(rule.trigger.type).syntheticEvent(rule.trigger.pattern);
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
