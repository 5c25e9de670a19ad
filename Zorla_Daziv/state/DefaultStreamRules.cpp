// The eight rules a new installation starts with.

#include "l10n/TextLookup.h"
#include "state/RuleBuilders.h"
#include "state/StreamRule.h"

namespace {

using namespace RuleBuilders;
using Type = StreamAction::ActionType;
using Config = StreamAction::ActionConfig;

// Takes the name as a translation key and localizes it when the rule is made, so a default rule is
// named in the language in use at that moment; the other arguments pass on unchanged.
StreamRule rule(const char *nameKey, StreamTrigger::TriggerType trigger, const QString &pattern, qint64 maxPerHour,
                qint64 cooldown, qint64 order, QList<StreamAction> actions)
{
    return RuleBuilders::rule(localized(QString::fromLatin1(nameKey)), trigger, pattern, maxPerHour, cooldown, order,
                              std::move(actions));
}

} // namespace

StreamRule StreamRule::defaultPortInUse()
{
    Config restart;
    restart.delaySeconds = 3; // give the port kill time to finish
    // At most five per hour with a cooldown of 30; the actions run in list order: notification,
    // killing the port, the delayed restart, then the timeline mark.
    return rule("defaultRule.portInUse.name", StreamTrigger::TriggerType::logContains, QStringLiteral("EADDRINUSE"), 5, 30, 0,
                {notification("defaultRule.portInUse.body"), action(Type::killPort), action(Type::restartService, restart),
                 timeline("FF9500")});
}

StreamRule StreamRule::defaultSlowResponse()
{
    // Method, path, three-digit status, optional "in", then a duration of
    // four or more digits in milliseconds as group 1.
    const QString requestTiming =
        QStringLiteral(R"((?:GET|POST|PUT|DELETE|PATCH|HEAD|OPTIONS)\s+\S+\s+\d{3}(?:\s+in)?\s+(\d{4,})ms)");
    return rule("defaultRule.slowResponse.name", StreamTrigger::TriggerType::logRegex, requestTiming, 20, 10, 1,
                {notification("defaultRule.slowResponse.body"), timeline("FF9500")});
}

StreamRule StreamRule::defaultAnyError()
{
    Config copy;
    copy.clipboardText = QStringLiteral("$LOG_LINE");
    // Triggers on the error log level, allowed up to 100 times an hour with a cooldown of 2, and
    // copies the line through the clipboard action.
    return rule("defaultRule.anyError.name", StreamTrigger::TriggerType::logLevel, QStringLiteral("error"), 100, 2, 2,
                {timeline("FF3B30"), action(Type::copyToClipboard, copy)});
}

StreamRule StreamRule::defaultErrorSpike()
{
    return rule("defaultRule.errorSpike.name", StreamTrigger::TriggerType::frequency, QStringLiteral("5:60"), 5, 120, 3,
                {notification("defaultRule.errorSpike.body"), timeline("FF3B30"), sound("Sosumi")});
}

StreamRule StreamRule::defaultServiceSilent()
{
    return rule("defaultRule.serviceSilent.name", StreamTrigger::TriggerType::absence, QStringLiteral(":5"), 3, 300, 4,
                {notification("defaultRule.serviceSilent.body"), timeline("AF52DE")});
}

StreamRule StreamRule::defaultHealthCheckFailed()
{
    return rule("defaultRule.healthCheckFailed.name", StreamTrigger::TriggerType::healthCheckFailed, QStringLiteral("3"), 5,
                60, 5, {notification("defaultRule.healthCheckFailed.body"), timeline("FF3B30")});
}

StreamRule StreamRule::defaultProcessCrashed()
{
    // The process-exited trigger takes no pattern, so an empty string is passed.
    return rule("defaultRule.processCrashed.name", StreamTrigger::TriggerType::processExited, QString(), 10, 10, 6,
                {notification("defaultRule.processCrashed.body"), timeline("FF3B30"), sound("Basso")});
}

StreamRule StreamRule::defaultBuildComplete()
{
    return rule("defaultRule.buildComplete.name", StreamTrigger::TriggerType::logContains,
                QStringLiteral("compiled successfully"), 60, 5, 7,
                {notification("defaultRule.buildComplete.body"), sound("Glass")});
}

QList<StreamRule> StreamRule::defaultRules()
{
    // Built anew on each call; the orders 0 to 7 given above match the positions in this list.
    return {defaultPortInUse(),     defaultSlowResponse(),      defaultAnyError(),       defaultErrorSpike(),
            defaultServiceSilent(), defaultHealthCheckFailed(), defaultProcessCrashed(), defaultBuildComplete()};
}
