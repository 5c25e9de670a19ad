#include "runtime/LogCaptureCoordinator.h"

#include "runtime/LogStreamService.h"
#include "runtime/ServiceLog.h"
#include "state/DazivState.h"

#include <QPointer>

LogCaptureCoordinator::LogCaptureCoordinator(DazivState *state, LogStreamService *logs, QObject *parent,
                                             std::function<QDateTime()> now)
    : QObject(parent), m_state(state), m_logs(logs),
      m_now(now ? std::move(now) : std::function<QDateTime()>([] { return QDateTime::currentDateTimeUtc(); }))
{
}

void LogCaptureCoordinator::startLogCapture()
{
    const QList<ServiceStatus> services = m_state->runs().services();
    QPointer<LogCaptureCoordinator> self(this);
    for (const ServiceStatus &service : services) {
        const ServiceConfig &config = service.config;
        if (!config.logFilePath || config.logFilePath->isEmpty())
            continue;
        if (config.type == ServiceType::remote) {
            captureRemoteLog(service);
            continue;
        }
        const QUuid id = config.id;
        const std::optional<qint64> start = m_logs->startTailing(id, *config.logFilePath, [self, id](const QString &line) {
            if (self)
                self->handleLogLine(line, id);
        });
        // Read back in bounded blocks, only up to where the tail took over.
        backfill(id, start ? LogStreamService::readLastLines(*config.logFilePath, backfillLines, *start) : QStringList());
    }
}

void LogCaptureCoordinator::captureRemoteLog(const ServiceStatus &service)
{
    const ServiceConfig config = service.config;
    const QUuid id = config.id;
    QPointer<LogCaptureCoordinator> self(this);
    m_logs->readRemoteLastLines(config, backfillLines, this, [self, config, id](const QStringList &lines) {
        if (!self)
            return;
        self->backfill(id, lines);
        self->m_logs->stopTailing(id);
        if (!config.sshHost || !config.logFilePath || config.logFilePath->isEmpty())
            return;
        self->m_logs->startRemoteTail(
            id, config,
            [self, id](const QString &line) {
                if (self)
                    self->handleLogLine(line, id);
            },
            [self, id](const QString &status) {
                if (self)
                    self->handleRemoteTailStatus(status, id);
            });
    });
}

void LogCaptureCoordinator::backfill(const QUuid &serviceId, const QStringList &lines)
{
    const QDateTime now = m_now();
    const qint64 n = lines.size();
    for (qint64 i = 0; i < n; ++i) {
        const QString &line = lines.at(i);
        append(serviceId, line, LogEntry::levelByWords(line), now.addSecs(i - (n + 1)));
    }
}

void LogCaptureCoordinator::handleLogLine(const QString &line, const QUuid &serviceId)
{
    append(serviceId, line, LogEntry::levelByWords(line), m_now());
    Q_EMIT liveLine(line, serviceId);
}

void LogCaptureCoordinator::handleRemoteTailStatus(const QString &status, const QUuid &serviceId)
{
    append(serviceId, QStringLiteral("[ssh] ") + status, LogLevel::warn, m_now());
}

void LogCaptureCoordinator::append(const QUuid &serviceId, const QString &message, LogLevel level, const QDateTime &at)
{
    ServiceLog::append(&m_state->logs(), serviceId, level, message, at);
}
