#include "runtime/LogStreamService.h"

#include "platform/SshCommandLine.h"
#include "platform/ToolProcess.h"
#include "runtime/LastLinesReader.h"
#include "runtime/LocalFileTail.h"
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
    stopTailing(serviceId);
    LocalFileTail *tail = LocalFileTail::openForLines(path, std::move(onLines), this);
    if (!tail)
        return std::nullopt;
    m_local.insert(serviceId, tail);
    return tail->startPosition();
}

void LogStreamService::startRemoteTail(const QUuid &serviceId, const ServiceConfig &config, LineHandler onLine,
                                       StatusHandler onStatus)
{
    stopTailing(serviceId);
    auto *tail = new RemoteLogTail(m_ssh, config, std::move(onLine), std::move(onStatus), m_remoteTimings, this);
    if (!tail->start()) {
        delete tail;
        return;
    }
    m_remote.insert(serviceId, tail);
}

void LogStreamService::stopTailing(const QUuid &serviceId)
{
    // Deleted later: a handler may be what asks for the stop.
    if (const QPointer<LocalFileTail> tail = m_local.take(serviceId)) {
        tail->cancel();
        tail->deleteLater();
    }
    if (const QPointer<RemoteLogTail> tail = m_remote.take(serviceId)) {
        tail->cancel();
        tail->deleteLater();
    }
}

void LogStreamService::stopAll()
{
    const QList<QUuid> ids = m_local.keys() + m_remote.keys();
    for (const QUuid &id : ids)
        stopTailing(id);
}

bool LogStreamService::isTailing(const QUuid &serviceId) const
{
    return m_local.value(serviceId) || m_remote.value(serviceId);
}

QStringList LogStreamService::readLastLines(const QString &path, qsizetype count)
{
    return LastLinesReader::read(path, count);
}

QStringList LogStreamService::readLastLines(const QString &path, qsizetype count, qint64 end)
{
    return LastLinesReader::read(path, count, end);
}

QString LogStreamService::lastLinesCommand(const QString &path, qsizetype count)
{
    // "--": a path that begins with "-" is still a path.
    return QStringLiteral("tail -n %1 -- %2 2>/dev/null").arg(count).arg(SshCommandLine::quotedRemotePath(path));
}

void LogStreamService::readRemoteLastLines(const ServiceConfig &config, qsizetype count, QObject *context,
                                           std::function<void(const QStringList &)> done) const
{
    const auto nothing = [context, done] { QMetaObject::invokeMethod(context, [done] { done({}); }, Qt::QueuedConnection); };
    if (!config.sshHost || !config.logFilePath || config.logFilePath->isEmpty() || count <= 0)
        return nothing();
    const std::optional<QString> target = SshCommandLine::destination(*config.sshHost, config.sshUser);
    if (!target)
        return nothing();
    const QStringList arguments = SshCommandLine::arguments(
        SshCommandLine::sharedOptions() + SshCommandLine::keyOptions(config.sshKeyPath, true), *target,
        {lastLinesCommand(*config.logFilePath, count)});
    ToolProcess::run(m_ssh, arguments, context, [done](const ToolProcess::Result &result) {
        OutputLineSplitter splitter;
        QStringList lines = splitter.feed(result.standardOutput);
        lines.append(splitter.finish());
        done(lines);
    });
}
