#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// One GET whose body may not pass `maxBytes`, which must end within
// `timeLimit` altogether (a peer that keeps sending slowly is cut off too),
// whose redirects are followed
// only to addresses Deployment::isAcceptedAddress accepts, and whose body is
// handed to `sink` piece by piece as it arrives. What arrives faster than it
// is handed on waits in a buffer of readBufferBytes; beyond that the peer
// is not read until there is room. `done` gets an empty text on
// success, else the reason; it is called once, on this object's thread.
class CappedFetch : public QObject
{
    Q_OBJECT

public:
    using Sink = std::function<bool(const QByteArray &piece)>; // false: stop with an error
    using Done = std::function<void(const QString &error)>;

    static constexpr qint64 readBufferBytes = 256 * 1024;

    CappedFetch(QNetworkAccessManager *network, const QUrl &url, qint64 maxBytes, std::chrono::milliseconds timeLimit,
                Sink sink, Done done, QObject *parent = nullptr);
    ~CappedFetch() override;

    // Ends the fetch without calling `done`.
    void cancel();

private:
    void readAvailable();
    void finish();
    void fail(const QString &reason);

    QPointer<QNetworkReply> m_reply;
    QTimer m_deadline;
    const qint64 m_maxBytes;
    qint64 m_received = 0;
    Sink m_sink;
    Done m_done;
};
