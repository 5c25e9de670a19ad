#pragma once

#include "runtime/LineBatchQueue.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

class ChildProcess;
class LocalFileTail;

// Captures what processes the program did not start write to the system log,
// and the log file they write, for attached processes. The system log here is
// the journal: "journalctl --follow --lines=0 --output=json _PID=<pid>", each
// record turned into the compact line the unified-log parser reads and handed
// on in batches every 200 ms (at most 200 pending; a burst beyond that drops
// the oldest 100 at a time). Where no journal runs or journalctl is missing,
// the capture says why once and the file tail still works.
//
// Main thread; lines and notices arrive on it.
class AttachedLogCapture : public QObject
{
    Q_OBJECT
public:
    using LineHandler = std::function<void(const QString &line)>;
    using NoticeHandler = std::function<void(const QString &reason)>;

    struct Options {
        QString journalctl = QStringLiteral("journalctl");
        // journald's socket: without it no journal runs and nothing would come.
        QString journalSocket = QStringLiteral("/run/systemd/journal/socket");
        int flushIntervalMs = 200;
    };

    // At most 200 lines wait between two hand-ons; a burst drops the oldest 100.
    static constexpr LineBatchQueue::Bounds pendingBounds{200, 100};
    static constexpr qsizetype fileBackfillLines = 30;
    static constexpr qsizetype maxRecordBytes = 1024 * 1024;

    explicit AttachedLogCapture(QObject *parent = nullptr);
    AttachedLogCapture(const Options &options, QObject *parent = nullptr);
    ~AttachedLogCapture() override;

    // Replaces an earlier capture of the id.
    void start(const QUuid &serviceId, qint32 pid, LineHandler onLine, NoticeHandler onUnavailable);
    // The file's last 30 lines, then every line appended to it. Replaces an
    // earlier file tail of the id.
    void tailFile(const QUuid &serviceId, const QString &path, LineHandler onLine);
    // Ends the capture and the file tail of the id.
    void stop(const QUuid &serviceId);
    bool isCapturing(const QUuid &serviceId) const;

    // A log file the process writes: an open file ending ".log" or ".out",
    // an IDE's own log, or a usual log path under its working folder.
    static std::optional<QString> discoverLogFile(qint32 pid, const QString &command);
    static std::optional<QString> discoverLogFile(qint32 pid, const QString &command, const QString &procRoot,
                                                  const QString &home);

private:
    struct Capture;
    void endCapture(const QUuid &serviceId);
    void readRecords(Capture *capture, const QByteArray &bytes);

    Options m_options;
    QHash<QUuid, Capture *> m_captures;
    QHash<QUuid, QPointer<LocalFileTail>> m_fileTails;
};
