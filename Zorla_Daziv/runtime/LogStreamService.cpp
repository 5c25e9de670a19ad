/*
 * Owns every tail of the services: local files read on a capture thread through a LogFileReader,
 * an OutputHandoff and a main-thread HandoffTaker; remote files followed by a RemoteLogTail over
 * ssh; and one-off remote reads of a file's last lines. Each kind sits in a hash by service id,
 * and starting a tail for a service first ends all that service had. Everything ends through
 * deleteLater, since a handler may be what asked.
 */
#include "runtime/LogStreamService.h"

#include "platform/Diagnostics.h"
#include "platform/SshCommandLine.h"
#include "platform/ToolProcess.h"
#include "runtime/HandoffPreparer.h"
#include "runtime/HandoffTaker.h"
#include "runtime/LastLinesReader.h"
#include "runtime/LogFileReader.h"
#include "runtime/OutputLineSplitter.h"

LogStreamService::LogStreamService(QString sshProgram, QObject *parent) : QObject(parent), m_ssh(std::move(sshProgram))
{
}

LogStreamService::~LogStreamService()
{
    stopAll();
}

std::optional<qint64> LogStreamService::startTailing(const QUuid &serviceId, const QString &path, LinesHandler onLines)
{
    // Also ends a remote tail or a pending read of the same service.
    stopTailing(serviceId);
    const auto handoff = std::make_shared<OutputHandoff>(onLines.prepare());
    LogFileReader *reader = LogFileReader::open(path, handoff, m_changes);
    if (!reader)
        return std::nullopt;
    HandoffTaker::Handlers handlers;
    handlers.preparedLines = onLines.take();
    auto *taker = new HandoffTaker(handoff, m_pace, std::move(handlers), this);
    // The reader then moves with its child tail to the capture thread, so file reads run there
    // while the taker stays on this one.
    HandoffPreparer::link(reader, &LogFileReader::ready, taker, &HandoffTaker::handedOn, handoff,
                          m_capture.preparation());
    reader->moveToThread(m_capture.thread());
    m_local.insert(serviceId, {reader, taker});
    // The caller reads back only up to this offset.
    return reader->startPosition();
}

void LogStreamService::startRemoteTail(const QUuid &serviceId, const ServiceConfig &config, LineHandler onLine,
                                       StatusHandler onStatus)
{
    stopTailing(serviceId);
    auto *tail = new RemoteLogTail(m_ssh, config, std::move(onLine), std::move(onStatus), m_remoteTimings, this);
    // A tail that cannot start is deleted and not recorded.
    if (!tail->start()) {
        delete tail;
        return;
    }
    m_remote.insert(serviceId, tail);
}

void LogStreamService::stopTailing(const QUuid &serviceId)
{
    endRead(serviceId);
    // Deleted later: a handler may be what asks for the stop.
    if (m_local.contains(serviceId)) {
        // take removes the entry at once, so a second stop finds nothing.
        const Followed followed = m_local.take(serviceId);
        // Its file and watch close on the capture thread.
        followed.reader->deleteLater();
        if (followed.taker) {
            followed.taker->cancel();
            followed.taker->deleteLater();
        }
    }
    // A remote tail already deleted yields a null QPointer and is skipped.
    if (const QPointer<RemoteLogTail> tail = m_remote.take(serviceId)) {
        tail->cancel();
        tail->deleteLater();
    }
}

void LogStreamService::stopAll()
{
    // Keys are copied first because stopTailing removes entries; an id in more than one hash is
    // stopped twice, and the second stop finds nothing.
    const QList<QUuid> ids = m_local.keys() + m_remote.keys() + m_reads.keys();
    for (const QUuid &id : ids)
        stopTailing(id);
}

bool LogStreamService::isTailing(const QUuid &serviceId) const
{
    // A remote entry whose tail was deleted counts as not tailing.
    return m_local.contains(serviceId) || m_remote.value(serviceId);
}

QStringList LogStreamService::readLastLines(const QString &path, qsizetype count)
{
    return LastLinesReader::read(path, count);
}

QStringList LogStreamService::readLastLines(const QString &path, qsizetype count, qint64 end)
{
    return LastLinesReader::read(path, count, end);
}

// For 30 lines this is "tail -n 30 -- <quoted path> 2>/dev/null"; errors are dropped so only lines
// come back.
QString LogStreamService::lastLinesCommand(const QString &path, qsizetype count)
{
    // "--": a path that begins with "-" is still a path.
    return QStringLiteral("tail -n %1 -- %2 2>/dev/null").arg(count).arg(SshCommandLine::quotedRemotePath(path));
}

qsizetype LogStreamService::lastLinesByteLimit(qsizetype count)
{
    // count lines of maxLineLength units at four bytes each, as many as one UTF-8 character takes,
    // plus one byte for the line end.
    return count * (OutputLineSplitter::maxLineLength * 4 + 1);
}

void LogStreamService::endRead(const QUuid &serviceId)
{
    // Its ssh is ended when the object goes; until then it answers nobody.
    if (const QPointer<QObject> read = m_reads.take(serviceId))
        read->deleteLater();
}

void LogStreamService::readRemoteLastLines(const ServiceConfig &config, qsizetype count, QObject *context,
                                           std::function<void(const QStringList &)> done)
{
    endRead(config.id);
    // An empty answer still arrives later through the event loop, never before this call returns,
    // and is dropped if context is gone.
    const auto nothing = [context, done] { QMetaObject::invokeMethod(context, [done] { done({}); }, Qt::QueuedConnection); };
    if (!config.sshHost || !config.logFilePath || config.logFilePath->isEmpty() || count <= 0)
        return nothing();
    const std::optional<QString> target = SshCommandLine::destination(*config.sshHost, config.sshUser);
    if (!target)
        return nothing();
    ToolProcess::Request request;
    request.program = m_ssh;
    request.arguments = SshCommandLine::arguments(
        SshCommandLine::sharedOptions() + SshCommandLine::keyOptions(config.sshKeyPath, true), *target,
        {lastLinesCommand(*config.logFilePath, count)});
    request.timeout = m_lastLinesTimeLimit;
    request.outputLimit = lastLinesByteLimit(count);
    // A plain QObject stands for the read; deleting it ends the ssh.
    auto *read = new QObject(this);
    m_reads.insert(config.id, read);
    // The read also ends if context goes first.
    connect(context, &QObject::destroyed, read, &QObject::deleteLater);
    const QPointer<QObject> caller(context);
    const QUuid id = config.id;
    ToolProcess::run(request, read, [this, read, id, caller, done, request, name = config.name](const ToolProcess::Result &result) {
        if (m_reads.value(id) != read)
            return; // replaced or stopped meanwhile
        // Removed before done runs, so done may start a new read for this service.
        endRead(id);
        if (!caller)
            return;
        // A timeout or an over-long answer gives no lines at all, not a partial list.
        if (result.timedOut || result.overLimit != ToolProcess::Stream::none) {
            const QString why = result.timedOut
                ? QStringLiteral("no answer within %1 s").arg(request.timeout.count() / 1000.0)
                : QStringLiteral("the host wrote more than %1 bytes to %2")
                      .arg(result.overLimit == ToolProcess::Stream::output ? request.outputLimit : request.errorLimit)
                      .arg(result.overLimit == ToolProcess::Stream::output ? QStringLiteral("standard output")
                                                                           : QStringLiteral("standard error"));
            Diagnostics::log(u"LogStream", QStringLiteral("Last lines not read service=%1 reason=%2; ssh was ended").arg(name, why));
            done({});
            return;
        }
        OutputLineSplitter splitter;
        QStringList lines = splitter.feed(result.standardOutput);
        // finish hands over what followed the last line end, which feed keeps back.
        lines.append(splitter.finish());
        done(lines);
    });
}
