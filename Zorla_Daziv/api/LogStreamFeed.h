#pragma once

#include "api/LogEventEncoder.h"
#include "api/LogSubscriber.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <chrono>

class LogStore;
class QTimer;
struct LogEntry;

// Feeds the live log streams: encodes each appended entry once, whatever
// the number of streams following its service, and hands the gathered
// events to every stream at the end of the event loop's turn, but at most
// once every gatherTime (sooner once batchBytes have gathered). A quiet
// service's line goes out at once; a busy one's lines go out together, one
// write per stream every few milliseconds rather than one for each small
// read of the capture: every write costs a system call per stream and wakes
// every client, and a client that decodes the events spends more on many
// small reads than on the events themselves. On loopback each write costs
// about as much as the tens of kilobytes it carries, so a busy service's
// gathering is long enough to halve the writes of a 10 ms one, and still
// short to the eye.
// Listens to the store only while a stream is open.
class LogStreamFeed : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype batchBytes = 256 * 1024;
    static constexpr std::chrono::milliseconds gatherTime{20};

    explicit LogStreamFeed(LogStore *logs, QObject *parent = nullptr);
    ~LogStreamFeed() override;

    void add(LogSubscriber *subscriber);
    void remove(LogSubscriber *subscriber);

private:
    void entriesAppended(const QList<LogEntry> &entries, quint64 firstSequence);
    void flush();

    QPointer<LogStore> m_logs;
    QHash<QUuid, QList<LogSubscriber *>> m_subscribers; // by service
    QHash<QUuid, LogEventBatch> m_pending;              // by service
    qsizetype m_pendingBytes = 0;
    LogEventEncoder m_encoder;
    QTimer *m_flushTimer;
    QElapsedTimer m_sinceFlush; // invalid before the first flush
};
