#pragma once

#include "state/LogEntry.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>

class LineBatchQueue;

// Collects the captured lines of one attached process and every 300 ms turns
// what it holds into log entries for the store. At most 100 lines wait: a
// line that arrives when 100 or more wait first drops the 50 oldest.
// append() may be called from any thread; flushing runs on this object's.
class LineBuffer : public QObject
{
    Q_OBJECT
public:
    using Flush = std::function<void(const QList<LogEntry> &entries)>;

    static constexpr qsizetype maxWaiting = 100;
    static constexpr qsizetype dropOnOverflow = 50;
    static constexpr int defaultIntervalMs = 300;

    LineBuffer(const QUuid &serviceId, Flush flush, QObject *parent = nullptr, int intervalMs = defaultIntervalMs);

    void append(const QString &line);
    // Hands on what waits, in arrival order; nothing when nothing waits.
    void flush();
    qsizetype waitingCount() const;

    // A compact unified-log line keeps its type, subsystem and category;
    // any other line gets its level from its words.
    LogEntry makeEntry(const QString &line) const;

private:
    QUuid m_serviceId;
    LineBatchQueue *m_queue;
};
