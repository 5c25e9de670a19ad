#pragma once

#include "state/AttachedProcess.h"
#include "state/LogEntry.h"

#include <QHash>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

class AttachedLogCapture;
class DazivState;
class LineBuffer;
class QTimer;

// Watches processes the program did not start: while attached, a process is
// listed in the store, its journal lines and its log file (when one is found)
// become log entries under its id, and a check every 5 s notices when it
// ends. Only a failed existence test with ESRCH, or a new process under the
// same pid, counts as the end; a process this user may not signal still lives.
// Main thread.
class ProcessAttachments : public QObject
{
    Q_OBJECT
public:
    using LogFileFinder = std::function<std::optional<QString>(qint32 pid, const QString &command)>;

    static constexpr int defaultLivenessIntervalMs = 5000;

    // `findLogFile` defaults to AttachedLogCapture::discoverLogFile.
    ProcessAttachments(DazivState *state, AttachedLogCapture *capture, QObject *parent = nullptr,
                       int livenessIntervalMs = defaultLivenessIntervalMs, LogFileFinder findLogFile = {});
    ~ProcessAttachments() override;

    void attachProcess(const AttachedProcess &process);
    void detachProcess(const QUuid &id);
    bool isWatching(const QUuid &id) const { return m_watches.contains(id); }

private:
    struct Watch;
    void checkAlive(const QUuid &id);
    void endWatch(const QUuid &id);
    void log(const QUuid &id, LogLevel level, const QString &message);

    DazivState *m_state;
    AttachedLogCapture *m_capture;
    int m_livenessIntervalMs;
    LogFileFinder m_findLogFile;
    QHash<QUuid, Watch *> m_watches;
};
