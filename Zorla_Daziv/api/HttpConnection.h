#pragma once

#include "api/ApiReply.h"
#include "api/RequestIntake.h"

#include <QHostAddress>
#include <QObject>

#include <chrono>

class QSocketNotifier;
class QTcpSocket;
class QTimer;

// One accepted connection: collects its one request, writes its one reply
// and closes. A live stream keeps it open instead. Whoever made it deletes
// it once `closed` has come. The client's address is the one taken when the
// connection was accepted.
//
// A request that is already there when the connection starts is read,
// answered and closed within start(), on the descriptor itself: no socket
// object, notifier, timer or posted event for it. Only a client that is
// slow to send (or to read a large reply) gets a notifier and a timer.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    // Takes `fd`, a connected non-blocking socket.
    HttpConnection(int fd, const QHostAddress &peerAddress, quint16 peerPort,
                   std::chrono::milliseconds requestTimeout, QObject *parent = nullptr);
    ~HttpConnection() override;

    // Reads what has come so far; call once its signals are connected. Its
    // signals (`closed` among them) may come before it returns.
    void start();

    QHostAddress peerAddress() const { return m_peerAddress; }
    quint16 peerPort() const { return m_peerPort; }

    // Writes the reply and closes the connection once it is sent.
    void sendReply(const ApiReply &reply, const QByteArray &allowedOrigin = {});
    // The answer to OPTIONS.
    void sendPreflight(const QByteArray &allowedOrigin);

    // Keeps the connection open: writes the head, then stream data as it
    // comes, each piece handed to the kernel at once as far as it takes it.
    // Anything the client sends meanwhile is discarded.
    void startStream(const QByteArray &head);
    void writeStreamData(const QByteArray &data);
    // Stream bytes not yet taken by the kernel.
    qint64 pendingBytes() const;
    // Closes at once, dropping unsent bytes.
    void abort();
    // Waiting for a request of which not one byte has come, not even one
    // still in the kernel's buffer.
    bool hasSentNothing() const;

    // `extraLines`: further header lines, each ended by CR LF.
    static QByteArray replyBytes(const ApiReply &reply, const QByteArray &allowedOrigin = {}, const QByteArray &extraLines = {});
    static QByteArray preflightBytes(const QByteArray &allowedOrigin);
    // The Access-Control lines for an allowed origin, each ended by CR LF:
    // the origin echoed (with Vary), then the methods and headers allowed.
    static QByteArray originLines(const QByteArray &allowedOrigin);
    static QByteArray corsLines(const QByteArray &allowedOrigin);

Q_SIGNALS:
    // The first bytes of the request came.
    void requestBegun(HttpConnection *connection);
    void requestReceived(HttpConnection *connection, const HTTPRequest &request);
    void closed(HttpConnection *connection);
    // The kernel took more of the stream.
    void streamWritten();

private:
    enum class Phase { Reading, Routing, Replying, Streaming, Closed };

    void readIncoming();
    // While routing: what the client sends is dropped; its leaving ends the connection.
    void watchForLeaving();
    void watchInput();
    void stopWatching();
    void requestTimedOut();
    void sendAndClose(const QByteArray &bytes);
    void finish();

    int m_fd;                               // -1 once closed or handed on
    QSocketNotifier *m_notifier = nullptr;  // only while waiting for the client
    QTimer *m_timer = nullptr;              // the request timeout, made when first needed
    QTcpSocket *m_socket = nullptr;         // only for a live stream
    std::chrono::milliseconds m_requestTimeout;
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
    RequestIntake m_intake;
    Phase m_phase = Phase::Reading;
    // The last read emptied the kernel's buffer and nothing came after the
    // request: the client waits for its reply, so it may be closed at once
    // after it, with no unread bytes that would reset the connection.
    bool m_quiet = false;
};
