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
    const qsizetype offset = batch.offsets.at(first - batch.sequences.cbegin());
    m_lastSentSequence = batch.sequences.constLast();
    write(offset == 0 ? batch.bytes : batch.bytes.sliced(offset));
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
