#include "api/LogSubscriber.h"

#include "api/HttpConnection.h"
#include "api/LogsRoutes.h"
#include "state/LogStore.h"
#include "state/LogEntry.h"

LogSubscriber::LogSubscriber(HttpConnection *connection, LogStore *logs, const QUuid &serviceId,
                             const QByteArray &allowedOrigin, QObject *parent)
    : QObject(parent)
    , m_token(QUuid::createUuid())
    , m_connection(connection)
    , m_logs(logs)
    , m_serviceId(serviceId)
{
    connect(connection, &HttpConnection::closed, this, &LogSubscriber::end);
    connection->startStream(streamHead(allowedOrigin));
    if (logs) {
        QList<const LogEntry *> backlog;
        for (const LogEntry &entry : logs->logEntries()) {
            if (entry.serviceId == serviceId)
                backlog.append(&entry);
        }
        for (qsizetype i = std::max<qsizetype>(0, backlog.size() - backlogSize); i < backlog.size(); ++i)
            send(*backlog.at(i));
        m_lastSentSequence = logs->lastLogSequence();
        connect(logs, &LogStore::logEntryAppended, this, &LogSubscriber::entryAppended);
    }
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

void LogSubscriber::entryAppended(const LogEntry &entry, quint64 sequence)
{
    if (sequence <= m_lastSentSequence)
        return;
    m_lastSentSequence = sequence;
    if (entry.serviceId == m_serviceId)
        send(entry);
}

void LogSubscriber::send(const LogEntry &entry)
{
    if (m_ended || !m_connection)
        return;
    m_connection->writeStreamData(LogsRoutes::eventText(entry));
    // A client that stops reading would make us buffer without bound.
    if (m_connection && m_connection->pendingBytes() > maxPendingBytes)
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
    if (m_logs)
        disconnect(m_logs, nullptr, this, nullptr);
    Q_EMIT finished(this);
}
