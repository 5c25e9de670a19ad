/*
 * Keeps one watch per attached id. attachProcess lists the process in the store, routes its
 * journal lines and any log file found through a LineBuffer into the log store, and starts a timer
 * that calls checkAlive. checkAlive ends the watch quietly once the id leaves the store's list, or
 * logs the end and unlists it when the pid no longer names the same process. endWatch is the one
 * teardown path, for detach, the check and the destructor alike.
 */
#include "runtime/ProcessAttachments.h"

#include "platform/ProcessInfo.h"
#include "runtime/AttachedLogCapture.h"
#include "runtime/LineBuffer.h"
#include "runtime/RuntimeTexts.h"
#include "runtime/ServiceLog.h"
#include "state/DazivState.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

struct ProcessAttachments::Watch {
    AttachedProcess process;
    std::optional<quint64> startTime; // tells a reused pid apart
    LineBuffer *buffer = nullptr;
    QTimer *timer = nullptr;
};

ProcessAttachments::ProcessAttachments(DazivState *state, AttachedLogCapture *capture, QObject *parent,
                                       int livenessIntervalMs, LogFileFinder findLogFile)
    : QObject(parent), m_state(state), m_capture(capture), m_livenessIntervalMs(livenessIntervalMs),
      m_findLogFile(findLogFile ? std::move(findLogFile)
                                : LogFileFinder([](qint32 pid, const QString &command) {
                                      return AttachedLogCapture::discoverLogFile(pid, command);
                                  }))
{
}

ProcessAttachments::~ProcessAttachments()
{
    // The keys are copied first because endWatch takes each entry out of the hash; the store's
    // list is left as it is.
    const QList<QUuid> ids = m_watches.keys();
    for (const QUuid &id : ids)
        endWatch(id);
}

void ProcessAttachments::log(const QUuid &id, LogLevel level, const QString &message)
{
    ServiceLog::append(&m_state->logs(), id, level, message, QDateTime::currentDateTimeUtc());
}

void ProcessAttachments::attachProcess(const AttachedProcess &process)
{
    const QUuid id = process.id;
    endWatch(id); // a second attach of the same id replaces the watch
    m_state->runs().attachedProcesses().append(process);
    log(id, LogLevel::info, RuntimeTexts::attachedToProcess(process.name, process.pid));

    auto *watch = new Watch;
    watch->process = process;
    // Read now to tell a reused pid apart later; when it cannot be read, checkAlive relies on the
    // existence test alone.
    watch->startTime = ProcessInfo::startTime(process.pid);
    QPointer<LogStore> logs(&m_state->logs());
    watch->buffer = new LineBuffer(id, [logs](const QList<LogEntry> &entries) {
        if (!logs)
            return;
        for (const LogEntry &entry : entries)
            logs->appendLogEntry(entry);
    }, this);
    watch->timer = new QTimer(this);
    watch->timer->setInterval(m_livenessIntervalMs);
    connect(watch->timer, &QTimer::timeout, this, [this, id] { checkAlive(id); });
    m_watches.insert(id, watch);

    LineBuffer *buffer = watch->buffer;
    const auto onLine = [buffer](const QString &line) { buffer->append(line); };
    QPointer<ProcessAttachments> self(this);
    // A failure reported after the watch ended, or after this object is gone, is dropped instead
    // of logged.
    m_capture->start(id, process.pid, onLine, [self, id](const QString &reason) {
        if (self && self->m_watches.contains(id))
            self->log(id, LogLevel::warn, RuntimeTexts::journalUnavailable(reason));
    });
    if (const std::optional<QString> path = m_findLogFile(process.pid, process.command))
        m_capture->tailFile(id, *path, onLine);
    watch->timer->start();
}

void ProcessAttachments::detachProcess(const QUuid &id)
{
    endWatch(id);
    m_state->runs().attachedProcesses().remove(id);
}

void ProcessAttachments::checkAlive(const QUuid &id)
{
    Watch *watch = m_watches.value(id);
    if (!watch)
        return;
    const QList<AttachedProcess> &listed = m_state->runs().attachedProcesses().all();
    const bool stillListed = std::any_of(listed.cbegin(), listed.cend(),
                                         [&id](const AttachedProcess &p) { return p.id == id; });
    // Removed from the list elsewhere: the watch ends quietly, with no termination logged.
    if (!stillListed) {
        endWatch(id);
        return;
    }
    const qint32 pid = watch->process.pid;
    bool alive = ProcessInfo::isAlive(pid);
    if (alive && watch->startTime) {
        const std::optional<quint64> now = ProcessInfo::startTime(pid);
        // A different start time means the pid now belongs to another process, which counts as the
        // end.
        alive = !now || *now == *watch->startTime; // unreadable: trust the existence test
    }
    if (alive)
        return;
    // Copied because endWatch deletes the watch the name and pid are read from.
    const AttachedProcess process = watch->process;
    endWatch(id);
    log(id, LogLevel::error, RuntimeTexts::processTerminated(process.name, process.pid));
    m_state->runs().attachedProcesses().remove(id);
}

void ProcessAttachments::endWatch(const QUuid &id)
{
    // take removes the entry before anything else, so a second call for the same id returns here
    // and does nothing.
    Watch *watch = m_watches.take(id);
    if (!watch)
        return;
    m_capture->stop(id);
    watch->timer->stop();
    // Deleted later, not now: checkAlive runs from this timer's timeout, so deleting it here would
    // destroy it inside its own signal.
    watch->timer->deleteLater();
    // What was captured up to now still reaches the store.
    watch->buffer->flush();
    watch->buffer->deleteLater();
    delete watch;
}
