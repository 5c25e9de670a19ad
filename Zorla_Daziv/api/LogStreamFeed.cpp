/*
 * Gathers the newly stored log lines of each followed service into one encoded batch and hands it
 * to that service's open streams. The store's appends arrive in entriesAppended, which fills
 * m_pending and either flushes at once past batchBytes or arms the single-shot timer. flush
 * empties m_pending and delivers. add and remove keep the per-service lists and hold the store
 * connection only while any stream is open.
 */
#include "api/LogStreamFeed.h"

#include "state/LogEntry.h"
#include "state/LogStore.h"

#include <QTimer>

#include <algorithm>

LogStreamFeed::LogStreamFeed(LogStore *logs, QObject *parent)
    : QObject(parent), m_logs(logs), m_flushTimer(new QTimer(this))
{
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setTimerType(Qt::PreciseTimer);
    connect(m_flushTimer, &QTimer::timeout, this, &LogStreamFeed::flush);
}

LogStreamFeed::~LogStreamFeed() = default;

void LogStreamFeed::add(LogSubscriber *subscriber)
{
    // The first stream to open connects to the store; remove disconnects it after the last one
    // closes.
    if (m_logs && m_subscribers.isEmpty())
        connect(m_logs, &LogStore::logEntriesAppended, this, &LogStreamFeed::entriesAppended);
    m_subscribers[subscriber->serviceId()].append(subscriber);
}

void LogStreamFeed::remove(LogSubscriber *subscriber)
{
    const auto found = m_subscribers.find(subscriber->serviceId());
    if (found == m_subscribers.end())
        return;
    found->removeAll(subscriber);
    if (!found->isEmpty())
        return;
    m_subscribers.erase(found);
    // The last stream of a service is gone, so its gathered bytes are dropped and no longer count
    // toward batchBytes.
    if (const auto pending = m_pending.find(subscriber->serviceId()); pending != m_pending.end()) {
        m_pendingBytes -= pending->bytes.size();
        m_pending.erase(pending);
    }
    if (m_subscribers.isEmpty() && m_logs)
        disconnect(m_logs, nullptr, this, nullptr);
}

void LogStreamFeed::entriesAppended(const QList<LogEntry> &entries, quint64 firstSequence)
{
    // The entries of one append mostly come from one service: its batch is
    // looked up once for each run of them (nullptr: no stream follows it).
    const QUuid *runService = nullptr;
    LogEventBatch *batch = nullptr;
    for (qsizetype k = 0; k < entries.size(); ++k) {
        const LogEntry &entry = entries.at(k);
        if (!runService || entry.serviceId != *runService) {
            runService = &entry.serviceId;
            // operator[] creates the service's empty batch on first use, so only followed services
            // get an entry in m_pending.
            batch = m_subscribers.contains(entry.serviceId) ? &m_pending[entry.serviceId] : nullptr;
        }
        if (!batch)
            continue;
        const qsizetype before = batch->bytes.size();
        // Each event's start offset lets a stream that already holds the earlier events skip them
        // by slicing the bytes.
        batch->offsets.append(before);
        batch->sequences.append(firstSequence + quint64(k));
        m_encoder.append(batch->bytes, entry);
        m_pendingBytes += batch->bytes.size() - before;
        if (m_pendingBytes >= batchBytes) {
            flush();
            // Looked up again: a stream that ends while a flush writes to
            // it leaves the table.
            runService = nullptr;
        }
    }
    if (!m_pending.isEmpty() && !m_flushTimer->isActive()) {
        // The delay makes flushes at least gatherTime apart. A flush 5 ms ago gives a 15 ms timer;
        // with no flush yet, `since` equals gatherTime and the timer fires with 0 ms, at the
        // loop's next turn.
        const qint64 since = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : gatherTime.count();
        m_flushTimer->start(int(std::max<qint64>(0, gatherTime.count() - since)));
    }
}

void LogStreamFeed::flush()
{
    m_flushTimer->stop();
    m_sinceFlush.start();
    // Swapping in an empty table means entries appended while streams are written go into a new
    // batch rather than the one being walked.
    const QHash<QUuid, LogEventBatch> pending = std::exchange(m_pending, {});
    m_pendingBytes = 0;
    for (auto batch = pending.cbegin(); batch != pending.cend(); ++batch) {
        // A stream that ends while writing leaves the list: go through a copy.
        const QList<QPointer<LogSubscriber>> streams = [&] {
            QList<QPointer<LogSubscriber>> list;
            for (LogSubscriber *subscriber : m_subscribers.value(batch.key()))
                list.append(subscriber);
            return list;
        }();
        for (const QPointer<LogSubscriber> &stream : streams) {
            // The QPointer turns null if a subscriber was destroyed during an earlier delivery in
            // this loop.
            if (stream && !stream->hasEnded())
                stream->deliver(*batch);
        }
    }
}
