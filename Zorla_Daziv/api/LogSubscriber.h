#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUuid>

class LogStore;
class HttpConnection;
struct LogEntry;

// One open live log stream: sends the service's latest entries, then every
// entry the store appends for it, each once, in order. It follows the
// store's sequence numbers, so trims of the store never make it skip or
// repeat an entry. It ends when its client goes away, falls more than
// maxPendingBytes behind, or when closed.
class LogSubscriber : public QObject
{
    Q_OBJECT
public:
    static constexpr int backlogSize = 20;
    static constexpr qint64 maxPendingBytes = 1024 * 1024;

    LogSubscriber(HttpConnection *connection, LogStore *logs, const QUuid &serviceId,
                  const QByteArray &allowedOrigin, QObject *parent = nullptr);
    ~LogSubscriber() override;

    QUuid token() const { return m_token; }
    bool hasEnded() const { return m_ended; }

    static QByteArray streamHead(const QByteArray &allowedOrigin);

    // Closes the connection; `finished` follows.
    void close();

Q_SIGNALS:
    void finished(LogSubscriber *subscriber);

private:
    void entryAppended(const LogEntry &entry, quint64 sequence);
    void send(const LogEntry &entry);
    void end();

    const QUuid m_token;
    QPointer<HttpConnection> m_connection;
    QPointer<LogStore> m_logs;
    const QUuid m_serviceId;
    quint64 m_lastSentSequence = 0;
    bool m_ended = false;
};
