/*
 * Keeps one capture per service whose config names a log file, keyed by a list built from the
 * config, so only a new or edited file, host, user or key restarts it. startLogCapture walks every
 * service once, then the run store's signals keep captures in step until stopLogCapture. A local
 * file is tailed through LogStreamService and its prepared lines come back through takeLines; a
 * remote one is read back over ssh and then tailed.
 */
#include "runtime/LogCaptureCoordinator.h"

#include "runtime/LogStreamService.h"
#include "runtime/ServiceLog.h"
#include "runtime/ServiceFiles.h"
#include "state/DazivState.h"
#include "state/ServiceRuns.h"

#include <QPointer>
#include <QSet>

LogCaptureCoordinator::LogCaptureCoordinator(DazivState *state, LogStreamService *logs, QObject *parent,
                                             std::function<QDateTime()> now, KeptOutputPath keptOutputPath)
    : QObject(parent), m_state(state), m_logs(logs),
      m_now(now ? std::move(now) : std::function<QDateTime()>([] { return QDateTime::currentDateTimeUtc(); })),
      m_keptOutputPath(std::move(keptOutputPath))
{
    // Only while capturing; a run-state change reaches followService, which starts nothing unless
    // the key changed.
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
    // Set only for this first pass, so kept output is read back at launch and not on later edits.
    m_launching = true;
    followServices();
    m_launching = false;
}

void LogCaptureCoordinator::stopLogCapture()
{
    m_capturing = false;
    // Cleared before the tails stop, so a later start sees every service as new.
    m_followed.clear();
    m_logs->stopAll();
}

QStringList LogCaptureCoordinator::captureKey(const ServiceConfig &config)
{
    if (!config.logFilePath || config.logFilePath->isEmpty())
        return {};
    // Local: the path alone. Remote: path, host, user and key path, so editing any of them gives a
    // new key; an absent optional counts as an empty string.
    if (config.type != ServiceType::remote)
        return {QStringLiteral("local"), *config.logFilePath};
    return {QStringLiteral("remote"), *config.logFilePath, config.sshHost.value_or(QString()),
            config.sshUser.value_or(QString()), config.sshKeyPath.value_or(QString())};
}

// Run states change often; only a new or changed log file starts a capture.
void LogCaptureCoordinator::followService(const ServiceConfig &config)
{
    const QStringList key = captureKey(config);
    // value() gives an empty list for an id not followed, so a never-followed service without a
    // log file returns here.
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
    // Captures start only after the loop, since capture may change the store this loop walks.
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
    // Ids still followed but no longer listed were removed from the runs: their tails end.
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
    const QUuid id = config.id;
    // The service's own output already brings these lines live, so any tail of the file ends; at
    // launch the file is still read back once.
    if (isKeptOutput(config)) {
        m_logs->stopTailing(id);
        if (m_launching)
            backfill(id, LogStreamService::readLastLines(*config.logFilePath, backfillLines));
        return;
    }
    QPointer<LogCaptureCoordinator> self(this);
    // Holds a QPointer, so lines taken after this coordinator is gone are dropped.
    auto take = [self, id](const QStringList &lines, PreparedLines *made) {
        if (self)
            self->takeLines(lines, id, made);
    };
    // startTailing gives the offset where the tail begins, or nothing when the file cannot be
    // opened; the read-back below then stores an empty list.
    const std::optional<qint64> start = m_logs->startTailing(
        id, *config.logFilePath,
        OutputLines(OutputLines::forStore(id, m_state->logs().sharedLogAnalytics(), m_prepareForRules),
                    std::move(take)));
    // Read back in bounded blocks, only up to where the tail took over.
    backfill(id, start ? LogStreamService::readLastLines(*config.logFilePath, backfillLines, *start) : QStringList());
}

bool LogCaptureCoordinator::isKeptOutput(const ServiceConfig &config) const
{
    if (!m_keptOutputPath)
        return false;
    return ServiceFiles::isSameFile(*config.logFilePath, m_keptOutputPath(config.id));
}

void LogCaptureCoordinator::captureRemoteLog(const ServiceStatus &service)
{
    const ServiceConfig config = service.config;
    const QUuid id = config.id;
    QPointer<LogCaptureCoordinator> self(this);
    // The reply comes later; the lambda keeps a copy of the config to compare with whatever is
    // followed by then.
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
    ServiceLog::appendReadBack(&m_state->logs(), serviceId, lines, m_now());
}

void LogCaptureCoordinator::handleLogLine(const QString &line, const QUuid &serviceId)
{
    handleLogLines(QStringList{line}, serviceId);
}

void LogCaptureCoordinator::handleLogLines(const QStringList &lines, const QUuid &serviceId)
{
    const QDateTime now = m_now();
    // Taken out while in use: a listener of the store may hand this
    // coordinator more lines meanwhile.
    QList<LogEntry> entries = std::exchange(m_batch, {});
    for (const QString &line : lines)
        entries.append(ServiceLog::entry(serviceId, LogEntry::levelByWords(line), line, now));
    // If a listener calls back in meanwhile, m_batch is already empty and that call builds its own
    // list.
    m_state->logs().appendLogEntries(entries);
    entries.clear(); // keeps its room unless a listener kept the entries
    m_batch = std::move(entries);
    Q_EMIT liveLines(lines, serviceId, PreparedRuleLines());
}

void LogCaptureCoordinator::takeLines(const QStringList &lines, const QUuid &serviceId, PreparedLines *made)
{
    // A null made: entries are made here, as for a remote line.
    if (!made)
        return handleLogLines(lines, serviceId);
    const QDateTime now = m_now();
    // Every entry of one read gets the same time, taken here on the main thread.
    for (LogEntry &entry : made->entries)
        entry.timestamp = now;
    m_state->logs().appendCountedLogEntries(made->entries);
    Q_EMIT liveLines(lines, serviceId, made->forRules);
}

void LogCaptureCoordinator::handleRemoteTailStatus(const QString &status, const QUuid &serviceId)
{
    // Status texts are stored as warnings with an "[ssh] " prefix and are not handed on through
    // liveLines.
    append(serviceId, QStringLiteral("[ssh] ") + status, LogLevel::warn, m_now());
}

void LogCaptureCoordinator::append(const QUuid &serviceId, const QString &message, LogLevel level, const QDateTime &at)
{
    ServiceLog::append(&m_state->logs(), serviceId, level, message, at);
}
