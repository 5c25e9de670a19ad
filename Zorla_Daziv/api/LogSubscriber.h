#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <chrono>

class LogStore;
class HttpConnection;
class QTimer;
struct LogEntry;

// Events of one service, encoded once for all of its streams: the bytes of
// consecutive events, each event's sequence number and where it begins.
struct LogEventBatch {
    QByteArray bytes;
    QList<quint64> sequences;
    QList<qsizetype> offsets;
};

// One open live log stream: sends the service's latest entries, then the
// batches the feed hands it, each entry once, in order. It follows the
// store's sequence numbers, so trims of the store never make it skip or
// repeat an entry. It ends when its client goes away or closes it, or
// stops reading: more than maxPendingBytes unsent while the kernel took
// nothing of the stream for the whole drain budget.
//
// A client that keeps reading but falls far behind (a slow parser on a busy
// machine) is not cut: memory stays bounded by holding back the batches that
// would take its unsent bytes past hardPendingBytes. Once it is back under
// maxPendingBytes it gets what the store still holds of them, after one
// warning line that says how many entries it missed, if any.
class LogSubscriber : public QObject
{
    Q_OBJECT
public:
    static constexpr int backlogSize = 20;
    static constexpr qint64 maxPendingBytes = 1024 * 1024;
    static constexpr qint64 hardPendingBytes = 16 * 1024 * 1024;
    static constexpr std::chrono::milliseconds defaultDrainBudget{5000};

    LogSubscriber(HttpConnection *connection, LogStore *logs, const QUuid &serviceId,
                  const QByteArray &allowedOrigin, std::chrono::milliseconds drainBudget = defaultDrainBudget,
                  QObject *parent = nullptr);
    ~LogSubscriber() override;

    QUuid token() const { return m_token; }
    QUuid serviceId() const { return m_serviceId; }
    bool hasEnded() const { return m_ended; }

    static QByteArray streamHead(const QByteArray &allowedOrigin);
    // The warning line sent where `count` entries were skipped.
    static QString skippedText(qint64 count);

    // Sends the events of the batch it has not sent yet.
    void deliver(const LogEventBatch &batch);
    // Closes the connection; `finished` follows.
    void close();

Q_SIGNALS:
    void finished(LogSubscriber *subscriber);

private:
    void write(const QByteArray &bytes);
    // `progressed`: the kernel just took bytes of the stream.
    void judge(bool progressed);
    // Sends what the store still holds of the entries held back.
    void catchUp();
    void budgetSpent();
    void end();

    const QUuid m_token;
    QPointer<HttpConnection> m_connection;
    const QUuid m_serviceId;
    quint64 m_lastSentSequence = 0;
    QPointer<LogStore> m_logs;
    // Entries held back since the stream fell behind (the last one sent
    // before is m_lastSentSequence); while there are any, batches are held
    // back until the client is back under maxPendingBytes.
    qint64 m_skipped = 0;
    quint64 m_skippedThrough = 0; // the sequence of the last one
    bool m_ended = false;
    QTimer *m_budget;
};
