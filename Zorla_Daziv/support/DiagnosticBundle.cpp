/*
 * Builds the diagnostic bundle as one string. It starts with a header and the system lines, then
 * the services, profiles and stream rules from the state, the active profile and the tail of the
 * log. Each section is appended in that order by its own helper. The log section redacts each
 * message with a SecretRedaction kept per service, then shortens it. saveToFolder writes a
 * finished bundle to a file with a time-stamped name.
 */
#include "support/DiagnosticBundle.h"

#include "platform/AtomicFile.h"
#include "platform/Graphemes.h"
#include "state/DazivState.h"
#include "support/SecretRedaction.h"

#include <QDir>
#include <QHash>
#include <QLocale>
#include <QStandardPaths>
#include <QSysInfo>

namespace DiagnosticBundle {

namespace {

constexpr qsizetype logLines = 30;
constexpr qsizetype messageCharacters = 200;
// Of a longer message only this start is searched for secrets; more than
// the shown part, since a redaction shortens the text.
constexpr qsizetype redactedCharacters = 4096;
// Lines before the shown ones that are read for private-key markers only, so
// a block opened there is not shown half.
constexpr qsizetype keyBlockLookBack = 500;
const QString dash = QStringLiteral(" \u2014 ");

QString orUnknown(const QString &text)
{
    const QString trimmed = text.trimmed();
    // An empty or blank value shows as "?", so a missing version never leaves a gap in the text.
    return trimmed.isEmpty() ? QStringLiteral("?") : trimmed;
}

QString shortened(const QString &message)
{
    // The limit counts graphemes, so a character made of several code points is never split. For
    // example, a 250-grapheme message becomes its first 200 graphemes and "…".
    if (Graphemes::count(message) <= messageCharacters)
        return message;
    return Graphemes::left(message, messageCharacters) + QChar(0x2026);
}

void appendServices(QString &out, const DazivState &state)
{
    const QList<ServiceStatus> &services = state.runs().services();
    out += QStringLiteral("Services (%1):\n").arg(services.size());
    for (const ServiceStatus &service : services)
        out += QStringLiteral("  - ") + service.config.name + QStringLiteral(" [") + toString(service.config.type)
               + QStringLiteral("] :") + QString::number(service.config.port) + dash + toString(service.runState)
               + u'\n';
    out += u'\n';
}

void appendProfiles(QString &out, const DazivState &state)
{
    const auto &profiles = state.config().profiles();
    out += QStringLiteral("Profiles (%1):\n").arg(profiles.size());
    for (const EnvironmentProfile &profile : profiles)
        out += QStringLiteral("  - ") + profile.name
               + QStringLiteral(" (%1 services)\n").arg(profile.serviceIds.size());
    out += u'\n';
}

void appendRules(QString &out, const DazivState &state)
{
    const auto &rules = state.config().streamRules();
    out += QStringLiteral("Stream rules (%1):\n").arg(rules.size());
    for (const StreamRule &rule : rules)
        out += QStringLiteral("  ") + (rule.enabled ? QStringLiteral("[x]") : QStringLiteral("[ ]")) + u' '
               + rule.name + dash + QStringLiteral("trigger=") + toString(rule.trigger.type)
               + QStringLiteral(", actions=") + QString::number(rule.actions.size()) + u'\n';
    out += u'\n';
}

void appendLog(QString &out, const DazivState &state, const QTimeZone &zone)
{
    const QList<LogEntry> &entries = state.logs().logEntries();
    // For example, with 100 entries, 30 are shown starting at index 70, and indexes 0 to 69 are
    // read for look-back. With 10 entries, all 10 are shown and none are read for look-back.
    const qsizetype shown = std::min(logLines, entries.size());
    const qsizetype first = entries.size() - shown;
    // Entries of all services are interleaved; a key block is followed per source.
    QHash<QUuid, SecretRedaction> redactions;
    for (qsizetype i = std::max<qsizetype>(0, first - keyBlockLookBack); i < first; ++i)
        redactions[entries.at(i).serviceId].skip(entries.at(i).message);
    out += QStringLiteral("Recent log entries (%1):\n").arg(shown);
    for (qsizetype i = first; i < entries.size(); ++i) {
        const LogEntry &entry = entries.at(i);
        // Redaction comes first, so shortened() only ever sees redacted text.
        const QString message = redactions[entry.serviceId].redact(entry.message, redactedCharacters);
        // Times are converted to the zone in the facts before formatting, so they match the
        // Timezone line above.
        out += QStringLiteral("  [") + entry.timestamp.toTimeZone(zone).toString(QStringLiteral("HH:mm:ss"))
               + QStringLiteral("] [") + textOf(entry.level).toUpper() + QStringLiteral("] ") + shortened(message)
               + u'\n';
    }
}

} // namespace

SystemFacts SystemFacts::current(const QString &appVersion, const QString &appBuild)
{
    SystemFacts facts;
    facts.appVersion = orUnknown(appVersion);
    facts.appBuild = orUnknown(appBuild);
    facts.osVersion = QSysInfo::prettyProductName() + QStringLiteral(", kernel ") + QSysInfo::kernelVersion();
    facts.locale = QLocale::system().name();
    facts.zone = QTimeZone::systemTimeZone();
    // The zone identifier arrives as bytes and is taken as UTF-8 for the Timezone line.
    facts.timeZone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    return facts;
}

QString systemInfo(const SystemFacts &facts)
{
    // orUnknown is applied again, so facts built by hand rather than by current() also show "?"
    // for an empty version or build.
    return QStringLiteral("Zorla Varuv: ") + orUnknown(facts.appVersion) + QStringLiteral(" (build ")
           + orUnknown(facts.appBuild) + QStringLiteral(")\nLinux: ") + facts.osVersion
           + QStringLiteral("\nLocale: ") + facts.locale + QStringLiteral("\nTimezone: ") + facts.timeZone;
}

QString build(const DazivState &state, const SystemFacts &facts)
{
    QString out = QStringLiteral("=== Zorla Varuv diagnostic bundle ===\n");
    out += systemInfo(facts) + QStringLiteral("\n\n");
    appendServices(out, state);
    appendProfiles(out, state);
    appendRules(out, state);
    const std::optional<EnvironmentProfile> active = state.config().activeProfile();
    // With no active profile, the line reads "Active profile: none", so the section is never
    // missing.
    out += QStringLiteral("Active profile: ") + (active ? active->name : QStringLiteral("none")) + QStringLiteral("\n\n");
    appendLog(out, state, facts.zone);
    return out;
}

std::optional<QString> saveToFolder(const QString &bundle, const QString &folder, const QDateTime &now)
{
    // An empty folder, which downloadsFolder gives when the desktop names none, is refused before
    // mkpath is tried.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return std::nullopt;
    // The name has one-second resolution, so two saves within the same second write the same path
    // and the second replaces the first.
    const QString path = QDir(folder).filePath(QStringLiteral("ZorlaDaziv-diagnostic-")
                                               + now.toString(QStringLiteral("yyyyMMdd-HHmmss"))
                                               + QStringLiteral(".txt"));
    // The bundle is written as UTF-8. When the write fails, no path is returned.
    if (!AtomicFile::write(path, bundle.toUtf8(), u"Support", QStringLiteral("diagnostic bundle")))
        return std::nullopt;
    return path;
}

QString downloadsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

} // namespace DiagnosticBundle
