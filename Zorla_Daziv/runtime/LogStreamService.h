#pragma once

#include "runtime/CaptureThread.h"
#include "runtime/OutputLines.h"
#include "runtime/ReadPace.h"
#include "runtime/RemoteLogTail.h"
#include "state/ServiceConfig.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class FileChangeHub;
class HandoffTaker;
class LogFileReader;

// Follows the log files that services name: a local file by its open
// descriptor, a remote one with "tail -F" over ssh that reconnects by
// itself. Also reads a file's last lines, so the caller can show what came
// before the live tail. Lines are handed on raw; nothing is kept.
//
// Main thread. Each service has at most one tail; starting one ends the
// service's earlier tail. Lines and status texts arrive on the main thread;
// a local file is read on a thread of its own (LogFileReader), so a read
// that waits for the disk never holds this one, and what the caller's
// preparation makes of its lines is worked out beside the reading, on a
// second thread (OutputLines, HandoffPreparer, as for a service's output);
// its lines are handed on here a read per turn, at
// the pace (setPace).
class LogStreamService : public QObject
{
    Q_OBJECT
public:
    using LineHandler = std::function<void(const QString &line)>;
    using LinesHandler = OutputLines;
    using StatusHandler = std::function<void(const QString &status)>;

    explicit LogStreamService(QString sshProgram = QStringLiteral("/usr/bin/ssh"), QObject *parent = nullptr);
    ~LogStreamService() override;

    // Nothing is set up for a file that is missing or cannot be opened.
    // Answers the offset the tail starts at, for reading what came before.
    // The lines of each read arrive together.
    std::optional<qint64> startTailing(const QUuid &serviceId, const QString &path, LinesHandler onLines);
    // Nothing is set up without an SSH host or a log path.
    void startRemoteTail(const QUuid &serviceId, const ServiceConfig &config, LineHandler onLine,
                         StatusHandler onStatus);
    void stopTailing(const QUuid &serviceId);
    void stopAll();
    bool isTailing(const QUuid &serviceId) const;

    // At most `count` last non-empty lines, oldest first; empty on any failure.
    // Reads in bounded blocks; blocking, so long files belong on a worker.
    static QStringList readLastLines(const QString &path, qsizetype count);
    static QStringList readLastLines(const QString &path, qsizetype count, qint64 end);
    // The same from the service's host ("tail -n" over ssh); `done` runs on
    // the thread of `context`, never after it is gone. The host gets the time
    // limit to answer, and no more than lastLinesByteLimit(count) of it is
    // read: a host that answers more, or not in time, gives no lines, and
    // the reason is logged. Each service has at most one read: a newer one,
    // or stopTailing, ends the earlier read, which then answers nobody.
    void readRemoteLastLines(const ServiceConfig &config, qsizetype count, QObject *context,
                             std::function<void(const QStringList &)> done);

    // The command the service's host runs for readRemoteLastLines.
    static QString lastLinesCommand(const QString &path, qsizetype count);
    // What `count` lines can take: each as long as the splitter keeps one,
    // in characters of four bytes.
    static qsizetype lastLinesByteLimit(qsizetype count);

    void setRemoteTimings(RemoteLogTail::Timings timings) { m_remoteTimings = timings; }
    // What the local files' lines cost this thread counts against `pace`,
    // which others taking lines here may share (the services' output), so
    // that floods from all of them take no more of it together than one.
    // For the tails started from now on; until then one of its own.
    void setPace(std::shared_ptr<ReadPace> pace) { m_pace = std::move(pace); }
    // The inotify instance the local files are watched with, which others
    // may share (the services' kept output). For the tails started from now
    // on; until then each has one of its own.
    void setChangeHub(std::shared_ptr<FileChangeHub> hub) { m_changes = std::move(hub); }
    void setLastLinesTimeLimit(std::chrono::milliseconds limit) { m_lastLinesTimeLimit = limit; }

private:
    void endRead(const QUuid &serviceId);

    QString m_ssh;
    RemoteLogTail::Timings m_remoteTimings;
    std::chrono::milliseconds m_lastLinesTimeLimit{30000};
    std::shared_ptr<FileChangeHub> m_changes;
    std::shared_ptr<ReadPace> m_pace = std::make_shared<ReadPace>();
    struct Followed {
        LogFileReader *reader; // on the capture thread
        QPointer<HandoffTaker> taker;
    };
    QHash<QUuid, Followed> m_local;
    QHash<QUuid, QPointer<RemoteLogTail>> m_remote;
    // A running read of last lines per service; ending it ends its ssh.
    QHash<QUuid, QPointer<QObject>> m_reads;
    CaptureThread m_capture; // ends after the readers went
};
