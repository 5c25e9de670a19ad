#include "runtime/LogCaptureCoordinator.h"

#include "runtime/LogStreamService.h"
#include "runtime/ServiceLog.h"
#include "state/DazivState.h"
#include "state/ServiceRuns.h"

#include <QPointer>
#include <QSet>

LogCaptureCoordinator::LogCaptureCoordinator(DazivState *state, LogStreamService *logs, QObject *parent,
                                             std::function<QDateTime()> now)
    : QObject(parent), m_state(state), m_logs(logs),
      m_now(now ? std::move(now) : std::function<QDateTime()>([] { return QDateTime::currentDateTimeUtc(); }))
{
    connect(&m_state->runs(), &ServiceRuns::serviceChanged, this, [this](const QUuid &id) {
        if (!m_capturing)
            return;
        if (const ServiceStatus *service = m_state->runs().find(id))
            followService(service->config);
    });
    connect(&m_state->runs(), &ServiceRuns::rowsChanged, this, [this] {
        if (m_capturing)
            followServices();
    });
}

void LogCaptureCoordinator::startLogCapture()
{
    m_capturing = true;
    followServices();
}

void LogCaptureCoordinator::stopLogCapture()
{
    m_capturing = false;
    m_followed.clear();
    m_logs->stopAll();
}

QStringList LogCaptureCoordinator::captureKey(const ServiceConfig &config)
{
    if (!config.logFilePath || config.logFilePath->isEmpty())
        return {};
    if (config.type != ServiceType::remote)
        return {QStringLiteral("local"), *config.logFilePath};
    return {QStringLiteral("remote"), *config.logFilePath, config.sshHost.value_or(QString()),
            config.sshUser.value_or(QString()), config.sshKeyPath.value_or(QString())};
}

// Run states change often; only a new or changed log file starts a capture.
void LogCaptureCoordinator::followService(const ServiceConfig &config)
{
    const QStringList key = captureKey(config);
    if (key == m_followed.value(config.id))
        return;
    if (key.isEmpty()) {
        m_followed.remove(config.id);
        m_logs->stopTailing(config.id);
        return;
    }
    m_followed.insert(config.id, key);
    // A copy: capturing may change the store.
    capture(ServiceConfig(config));
}

void LogCaptureCoordinator::followServices()
{
    QSet<QUuid> listed;
    QList<ServiceConfig> changed;
    for (const ServiceStatus &service : m_state->runs().services()) {
        const QUuid id = service.config.id;
        listed.insert(id);
        const QStringList key = captureKey(service.config);
        if (key == m_followed.value(id))
            continue;
        if (key.isEmpty()) {
            m_followed.remove(id);
            m_logs->stopTailing(id);
            continue;
        }
        m_followed.insert(id, key);
        changed.append(service.config);
    }
    const QList<QUuid> followed = m_followed.keys();
    for (const QUuid &id : followed) {
        if (!listed.contains(id)) {
            m_followed.remove(id);
            m_logs->stopTailing(id);
        }
    }
    for (const ServiceConfig &config : std::as_const(changed))
        capture(config);
}

void LogCaptureCoordinator::capture(const ServiceConfig &config)
{
    if (config.type == ServiceType::remote) {
        ServiceStatus service;
        service.config = config;
        captureRemoteLog(service);
        return;
    }
    QPointer<LogCaptureCoordinator> self(this);
    const QUuid id = config.id;
    const std::optional<qint64> start = m_logs->startTailing(id, *config.logFilePath, [self, id](const QString &line) {
        if (self)
            self->handleLogLine(line, id);
    });
    // Read back in bounded blocks, only up to where the tail took over.
    backfill(id, start ? LogStreamService::readLastLines(*config.logFilePath, backfillLines, *start) : QStringList());
}

void LogCaptureCoordinator::captureRemoteLog(const ServiceStatus &service)
{
    const ServiceConfig config = service.config;
    const QUuid id = config.id;
    QPointer<LogCaptureCoordinator> self(this);
    m_logs->readRemoteLastLines(config, backfillLines, this, [self, config, id](const QStringList &lines) {
        // Edited or removed meanwhile: the newer capture is the one that counts.
        if (!self || self->m_followed.value(id) != captureKey(config))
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
