/*
 * Wraps each localised template in a named function, so callers pass typed values instead of keys
 * and value order. Most go through localized, with the values in template order. The two that
 * describe a number of things, elapsedOverThreshold and triggerFrequency, go through
 * localizedCount. There the count is also the first value and chooses the plural form. Numbers are
 * passed as qint64 QVariants.
 */
#include "l10n/FormattedTexts.h"

#include "l10n/CountedText.h"
#include "l10n/TextLookup.h"

namespace L10n {

QString engineMatchLevelDetected(const QString &detectedLevel, const QString &pattern)
{
    // The detected level fills the first place and the pattern the second.
    return localized(QStringLiteral("engineMatch.levelDetected"), {detectedLevel, pattern});
}

QString engineMatchFrequency(qint64 hits, const QString &pattern, bool reached)
{
    // The flag only selects between two keys; both take the hit count, then the pattern.
    return localized(reached ? QStringLiteral("engineMatch.frequencyReached") : QStringLiteral("engineMatch.frequencyUnderThreshold"),
                     {QVariant::fromValue<qint64>(hits), pattern});
}

QString settingsCurrentVersion(const QString &version, const QString &build)
{
    // Version and build are two text values in that order, for example "1.4" then "812".
    return localized(QStringLiteral("settings.currentVersion"), {version, build});
}

QString serviceManagerAttachedToProcess(const QString &name, qint64 pid)
{
    // The name comes first and the process id second, the same order as processTerminated.
    return localized(QStringLiteral("serviceManager.attachedToProcess"), {name, QVariant::fromValue<qint64>(pid)});
}

QString serviceManagerProcessTerminated(const QString &processName, qint64 pid)
{
    return localized(QStringLiteral("serviceManager.processTerminated"), {processName, QVariant::fromValue<qint64>(pid)});
}

QString engineActivityElapsedOverThreshold(const QString &silence, qint64 windowSeconds, qint64 serviceCount)
{
    // serviceCount picks the plural form and is filled first, so 3 services, "Silent for 30s" and
    // 60 give the values 3, "Silent for 30s", 60.
    return localizedCount(QStringLiteral("engineActivity.elapsedOverThreshold"), serviceCount, {silence, QVariant::fromValue<qint64>(windowSeconds)});
}

QString engineActivityElapsedUnderThreshold(const QString &silence, qint64 windowSeconds)
{
    return localized(QStringLiteral("engineActivity.elapsedUnderThreshold"), {silence, QVariant::fromValue<qint64>(windowSeconds)});
}

QString engineActivityWaitingBeforeAction(const QString &label, qint64 delaySeconds)
{
    return localized(QStringLiteral("engineActivity.waitingBeforeAction"), {label, QVariant::fromValue<qint64>(delaySeconds)});
}

QString engineActivityWouldLaunchCmd(const QString &label, const QString &command)
{
    return localized(QStringLiteral("engineActivity.wouldLaunchCmd"), {label, command});
}

QString engineActivityWouldKillPort(const QString &label, qint64 port)
{
    // Both port texts share one value order: the label, then the port as a number.
    return localized(QStringLiteral("engineActivity.wouldKillPort"), {label, QVariant::fromValue<qint64>(port)});
}

QString engineActivityKillPortDispatched(const QString &label, qint64 port)
{
    return localized(QStringLiteral("engineActivity.killPortDispatched"), {label, QVariant::fromValue<qint64>(port)});
}

QString engineActivityTimelineEntryAppended(const QString &label, const QString &colorHex)
{
    return localized(QStringLiteral("engineActivity.timelineEntryAppended"), {label, colorHex});
}

QString engineActivityUrlOpened(const QString &label, const QString &url)
{
    return localized(QStringLiteral("engineActivity.urlOpened"), {label, url});
}

QString engineActivityUrlInvalid(const QString &label, const QString &rawValue)
{
    return localized(QStringLiteral("engineActivity.urlInvalid"), {label, rawValue});
}

QString engineActivityClipboardCopied(const QString &label, qint64 characterCount)
{
    // The count of characters is given, not the copied text: copying "abc" reports 3.
    return localized(QStringLiteral("engineActivity.clipboardCopied"), {label, QVariant::fromValue<qint64>(characterCount)});
}

QString engineActivitySoundPlayed(const QString &label, const QString &soundName)
{
    return localized(QStringLiteral("engineActivity.soundPlayed"), {label, soundName});
}

QString engineActivitySoundUnknown(const QString &label, const QString &soundName)
{
    return localized(QStringLiteral("engineActivity.soundUnknown"), {label, soundName});
}

QString engineActivityNotificationFired(const QString &label, const QString &text)
{
    return localized(QStringLiteral("engineActivity.notificationFired"), {label, text});
}

QString engineActivityCommandLaunched(const QString &label, const QString &command)
{
    return localized(QStringLiteral("engineActivity.commandLaunched"), {label, command});
}

QString engineActivityCommandFailed(const QString &label, const QString &error)
{
    return localized(QStringLiteral("engineActivity.commandFailed"), {label, error});
}

QString sshErrorCommandFailed(qint64 exitStatus, const QString &output)
{
    // The status goes in as a number here, unlike remoteOptimizeSshFailed, which turns it into
    // text.
    return localized(QStringLiteral("sshError.commandFailed"), {QVariant::fromValue<qint64>(exitStatus), output});
}

QString streamRulesDestructiveAlertBody(const QString &ruleName, const QString &actionNames)
{
    return localized(QStringLiteral("streamRules.destructiveAlertBody"), {ruleName, actionNames});
}

QString streamRulesTestedResult(const QString &ruleName, const QString &serviceName)
{
    return localized(QStringLiteral("streamRules.testedResult"), {ruleName, serviceName});
}

QString streamRulesTriggerFrequency(qint64 count, qint64 seconds)
{
    // count chooses the plural form and comes first; seconds is the second value, so 5 triggers in
    // 10 seconds gives the values 5 and 10.
    return localizedCount(QStringLiteral("streamRules.trigger.frequency"), count, {QVariant::fromValue<qint64>(seconds)});
}

QString streamRulesTriggerAbsence(const QString &first, const QString &second)
{
    return localized(QStringLiteral("streamRules.trigger.absence"), {first, second});
}

QString serviceValidationPortConflict(qint64 port, const QString &otherServiceName)
{
    // The port comes before the name of the service it conflicts with.
    return localized(QStringLiteral("serviceValidation.portConflict"), {QVariant::fromValue<qint64>(port), otherServiceName});
}

QString filterMenuCountItems(qint64 count, const QString &title)
{
    // count is an ordinary first value given to localized, not to localizedCount, before the
    // title.
    return localized(QStringLiteral("filterMenu.countItems"), {QVariant::fromValue<qint64>(count), title});
}

// The status goes in as text: its template takes two text values.
QString remoteOptimizeSshFailed(qint32 exitStatus, const QString &errorOutput)
{
    // An exit status of -1 reaches the template as the text "-1".
    return localized(QStringLiteral("remote.optimize.sshFailed"), {QString::number(exitStatus), errorOutput});
}

} // namespace L10n
