#include "api/LogSubscriber.h"

#include "api/HttpConnection.h"
#include "api/LogsRoutes.h"
#include "state/LogEntry.h"
#include "state/LogStore.h"

#include <QTimer>

#include <algorithm>

LogSubscriber::LogSubscriber(HttpConnection *connection, LogStore *logs, const QUuid &serviceId,
                             const QByteArray &allowedOrigin, std::chrono::milliseconds drainBudget, QObject *parent)
    : QObject(parent)
    , m_token(QUuid::createUuid())
    , m_connection(connection)
    , m_serviceId(serviceId)
    , m_logs(logs)
    , m_budget(new QTimer(this))
{
    m_budget->setSingleShot(true);
    m_budget->setInterval(drainBudget);
    connect(m_budget, &QTimer::timeout, this, &LogSubscriber::budgetSpent);
    connect(connection, &HttpConnection::closed, this, &LogSubscriber::end);
    connect(connection, &HttpConnection::streamWritten, this, [this] { judge(true); });
    connection->startStream(streamHead(allowedOrigin));
    if (!logs)
        return;
    QList<const LogEntry *> backlog;
    for (const LogEntry &entry : logs->logEntries()) {
        if (entry.serviceId == serviceId)
            backlog.append(&entry);
    }
    QByteArray bytes;
    for (qsizetype i = std::max<qsizetype>(0, backlog.size() - backlogSize); i < backlog.size(); ++i)
        bytes += LogsRoutes::eventText(*backlog.at(i));
    m_lastSentSequence = logs->lastLogSequence();
    if (!bytes.isEmpty())
        write(bytes);
}

LogSubscriber::~LogSubscriber() = default;

QByteArray LogSubscriber::streamHead(const QByteArray &allowedOrigin)
{
    return "HTTP/1.1 200 OK\r\n"
           "Content-Type: text/event-stream\r\n"
           "Cache-Control: no-cache\r\n"
           "Connection: keep-alive\r\n"
        // The stream names its origin only; no other Access-Control header.
        + HttpConnection::originLines(allowedOrigin) + "\r\n";
}

void LogSubscriber::deliver(const LogEventBatch &batch)
{
    if (m_ended || batch.sequences.isEmpty() || batch.sequences.constLast() <= m_lastSentSequence)
        return;
    // Events the backlog already held (the stream began while the batch
    // was gathered) are skipped.
    const auto first = std::upper_bound(batch.sequences.cbegin(), batch.sequences.cend(), m_lastSentSequence);
    const qsizetype firstIndex = first - batch.sequences.cbegin();
    const qsizetype offset = batch.offsets.at(firstIndex);
    const qint64 pending = m_connection ? m_connection->pendingBytes() : 0;
    // Far behind: held back until the client has caught up well below the
    // bound, so it does not get a piece between every two gaps.
    if (m_skipped > 0 || pending + (batch.bytes.size() - offset) > hardPendingBytes) {
        if (m_skipped > 0 && pending <= maxPendingBytes) {
            catchUp();
            return;
        }
        m_skipped += batch.sequences.size() - firstIndex;
        m_skippedThrough = batch.sequences.constLast();
        judge(false);
        return;
    }
    m_lastSentSequence = batch.sequences.constLast();
    write(offset == 0 ? batch.bytes : batch.bytes.sliced(offset));
}

void LogSubscriber::catchUp()
{
    // What the store holds after the last entry sent, the held-back ones
    // that are still there among them, and entries of a batch still being
    // gathered (which then skips them).
    QByteArray bytes;
    qint64 kept = 0;
    quint64 last = m_lastSentSequence;
    if (m_logs) {
        const QList<LogEntry> &entries = m_logs->logEntries();
        for (qsizetype i = m_logs->firstLogIndexAfter(m_lastSentSequence); i < entries.size(); ++i) {
            if (entries.at(i).serviceId != m_serviceId)
                continue;
            bytes += LogsRoutes::eventText(entries.at(i));
            if (m_logs->logSequenceAt(i) <= m_skippedThrough)
                ++kept;
        }
        last = m_logs->lastLogSequence();
    }
    const qint64 missed = m_skipped - std::min(kept, m_skipped);
    m_skipped = 0;
    m_lastSentSequence = std::max(m_lastSentSequence, last);
    if (missed > 0) {
        LogEntry notice;
        notice.timestamp = QDateTime::currentDateTimeUtc();
        notice.level = LogLevel::warn;
        notice.message = skippedText(missed);
        notice.serviceId = m_serviceId;
        bytes.prepend(LogsRoutes::eventText(notice));
    }
    if (!bytes.isEmpty())
        write(bytes);
}

QString LogSubscriber::skippedText(qint64 count)
{
    // Part of the API, like its error texts: not translated.
    return QStringLiteral("%1 log entries skipped: this stream fell too far behind").arg(count);
}

void LogSubscriber::write(const QByteArray &bytes)
{
    if (m_ended || !m_connection)
        return;
    m_connection->writeStreamData(bytes);
    judge(false);
}

void LogSubscriber::judge(bool progressed)
{
    if (m_ended || !m_connection)
        return;
    // A client that stops reading would make us buffer without bound; one
    // that is behind but reading (a burst came faster than it parses) keeps
    // its stream: the budget runs from the last time the kernel took bytes.
    const qint64 pending = m_connection->pendingBytes();
    if (pending > hardPendingBytes) {
        close();
        return;
    }
    if (pending <= maxPendingBytes)
        m_budget->stop();
    else if (progressed || !m_budget->isActive())
        m_budget->start();
    // Caught up with what was sent: the entries held back follow at once,
    // not only with the next line the service writes.
    if (progressed && m_skipped > 0 && pending <= maxPendingBytes)
        catchUp();
}

void LogSubscriber::budgetSpent()
{
    if (!m_connection)
        return;
    // The loop may have been busy while the client read: what the kernel
    // takes now counts as progress too.
    const qint64 pending = m_connection->pendingBytes();
    m_connection->writeStreamData({});
    if (m_connection && m_connection->pendingBytes() < pending)
        judge(true);
    else if (pending > maxPendingBytes)
        close();
}

void LogSubscriber::close()
{
    if (m_connection)
        m_connection->abort();
    end();
}

void LogSubscriber::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_budget->stop();
    Q_EMIT finished(this);
}
