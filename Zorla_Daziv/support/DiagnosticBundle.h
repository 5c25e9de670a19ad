#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

class DazivState;

// The plain-text snapshot of the configuration and the recent log that goes
// with a bug report: sent as the request's diagnosticInfo, shown in the
// preview, put into the mail fallback or saved beside it. Log messages pass
// SecretRedaction first, so every copy carries the same redacted text.
//
//   const auto facts = DiagnosticBundle::SystemFacts::current(appVersionString(), appBuildString());
//   const QString bundle = DiagnosticBundle::build(state, facts);
//   const QString footer = DiagnosticBundle::systemInfo(facts); // the mail body's last block
//
// All of it runs on the thread that owns the store (the main thread).
namespace DiagnosticBundle {

struct SystemFacts {
    QString appVersion;   // "?" when unknown
    QString appBuild;     // "?" when unknown
    QString osVersion;    // the distribution's name and version, then the kernel
    QString locale;       // such as en_US
    QString timeZone;     // such as Europe/Berlin
    QTimeZone zone = QTimeZone::systemTimeZone(); // the log entries' times are shown in it

    // This machine's facts now, with the program's version and build as the
    // caller knows them (an empty one shows as "?").
    static SystemFacts current(const QString &appVersion, const QString &appBuild);
};

// The four system-information lines, without a line break after the last.
QString systemInfo(const SystemFacts &facts);

// The whole bundle, ending with a line break: the header, systemInfo(), the
// services, profiles, stream rules, the active profile and the last 30 log
// entries (each message redacted, then cut to 200 characters and "…").
QString build(const DazivState &state, const SystemFacts &facts);

// Writes the bundle as "ZorlaDaziv-diagnostic-<yyyyMMdd-HHmmss>.txt" into
// `folder` (made when missing), atomically, readable by the owner only
// (0600); a file of that name is replaced. The file's path, or nothing when
// the folder or the file cannot be written (the writer logs why). `now` names
// the file, in its own time zone.
std::optional<QString> saveToFolder(const QString &bundle, const QString &folder, const QDateTime &now);

// The user's Downloads folder (saveToFolder makes it when missing); empty
// when the desktop names none.
QString downloadsFolder();

} // namespace DiagnosticBundle
