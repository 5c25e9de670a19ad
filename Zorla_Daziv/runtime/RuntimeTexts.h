#pragma once

#include <QString>

// The user-visible texts of the log capture, SSH and attach code, filled
// through the localisation tables.
namespace RuntimeTexts {

QString logStreamSpawnFailed(const QString &error);
QString logStreamReconnecting(qint64 pauseSeconds, qint64 attempt);
QString logStreamReconnected();
QString journalUnavailable(const QString &reason);
QString attachedToProcess(const QString &name, qint64 pid);
QString processTerminated(const QString &name, qint64 pid);
QString terminalOpenFailed(const QString &error);
QString editorOpenFailed(const QString &error);
QString browserOpenFailed(const QString &error);

} // namespace RuntimeTexts
