#pragma once

#include "state/LogEntry.h"
#include "state/ServiceStatus.h"

#include <QDateTime>
#include <QObject>
#include <QUuid>

#include <functional>

class DazivState;
class LogStreamService;

// What the shell does at launch with the log files services name: the last
// 30 lines become entries (spaced 1 s apart, the newest 2 s before now) and
// then a live tail follows the file, locally or over SSH. Live lines become
// entries and are handed on through liveLine (for the rule engine); back-filled
// lines and the remote tail's status texts ("[ssh] …", warn) are stored only.
// A local file is read back only up to where its tail begins, so no line is
// both back-filled and delivered live. Main thread.
class LogCaptureCoordinator : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype backfillLines = 30;

    LogCaptureCoordinator(DazivState *state, LogStreamService *logs, QObject *parent = nullptr,
                          std::function<QDateTime()> now = {});

    // Once, at launch: every service with a non-empty log path, in list order.
    void startLogCapture();

    void handleLogLine(const QString &line, const QUuid &serviceId);
    void handleRemoteTailStatus(const QString &status, const QUuid &serviceId);

Q_SIGNALS:
    void liveLine(const QString &line, const QUuid &serviceId);

private:
    void captureRemoteLog(const ServiceStatus &service);
    void backfill(const QUuid &serviceId, const QStringList &lines);
    void append(const QUuid &serviceId, const QString &message, LogLevel level, const QDateTime &at);

    DazivState *m_state;
    LogStreamService *m_logs;
    std::function<QDateTime()> m_now;
};
