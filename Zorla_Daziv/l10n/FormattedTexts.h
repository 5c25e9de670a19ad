/*
 * Declares typed entry points for localised templates, grouped by the key prefix each one reads:
 * engine matches and activity, settings, service manager, ssh errors, stream rules, validation,
 * the filter menu and remote optimise. Each returns finished text in the current language and
 * keeps no state.
 */
#pragma once

#include <QString>

// One function per localised template: each fills its template with its values
// in the order the template expects.
namespace L10n {

QString engineMatchLevelDetected(const QString &detectedLevel, const QString &pattern);
// reached chooses the reached template over the under-threshold one.
QString engineMatchFrequency(qint64 hits, const QString &pattern, bool reached);
QString settingsCurrentVersion(const QString &version, const QString &build);
QString serviceManagerAttachedToProcess(const QString &name, qint64 pid);
QString serviceManagerProcessTerminated(const QString &processName, qint64 pid);
// `silence` is the clause that says how long nothing came ("Silent for 30s").
QString engineActivityElapsedOverThreshold(const QString &silence, qint64 windowSeconds, qint64 serviceCount);
QString engineActivityElapsedUnderThreshold(const QString &silence, qint64 windowSeconds);
QString engineActivityWaitingBeforeAction(const QString &label, qint64 delaySeconds);
QString engineActivityWouldLaunchCmd(const QString &label, const QString &command);
QString engineActivityWouldKillPort(const QString &label, qint64 port);
QString engineActivityKillPortDispatched(const QString &label, qint64 port);
// colorHex is passed on as given; its format is not checked here.
QString engineActivityTimelineEntryAppended(const QString &label, const QString &colorHex);
QString engineActivityUrlOpened(const QString &label, const QString &url);
QString engineActivityUrlInvalid(const QString &label, const QString &rawValue);
QString engineActivityClipboardCopied(const QString &label, qint64 characterCount);
QString engineActivitySoundPlayed(const QString &label, const QString &soundName);
QString engineActivitySoundUnknown(const QString &label, const QString &soundName);
QString engineActivityNotificationFired(const QString &label, const QString &text);
QString engineActivityCommandLaunched(const QString &label, const QString &command);
QString engineActivityCommandFailed(const QString &label, const QString &error);
// The numeric status comes first, then the command's output.
QString sshErrorCommandFailed(qint64 exitStatus, const QString &output);
QString streamRulesDestructiveAlertBody(const QString &ruleName, const QString &actionNames);
QString streamRulesTestedResult(const QString &ruleName, const QString &serviceName);
// count chooses the plural form of the template; seconds is an ordinary value.
QString streamRulesTriggerFrequency(qint64 count, qint64 seconds);
QString streamRulesTriggerAbsence(const QString &first, const QString &second);
// The port comes first, then the other service's name.
QString serviceValidationPortConflict(qint64 port, const QString &otherServiceName);
// count goes in first, before the title, as a plain value.
QString filterMenuCountItems(qint64 count, const QString &title);
// The 32-bit status reaches its template as text.
QString remoteOptimizeSshFailed(qint32 exitStatus, const QString &errorOutput);

} // namespace L10n
