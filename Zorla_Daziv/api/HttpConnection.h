#pragma once

#include "api/ApiReply.h"
#include "api/RequestIntake.h"

#include <QHostAddress>
#include <QObject>

#include <chrono>

class QTcpSocket;
class QTimer;

// One accepted connection: collects its one request, writes its one reply
// and closes. A live stream keeps it open instead. It deletes itself once
// the socket is closed. The client's address is the one taken when the
// connection was accepted.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    HttpConnection(QTcpSocket *socket, const QHostAddress &peerAddress, quint16 peerPort,
                   std::chrono::milliseconds requestTimeout, QObject *parent = nullptr);
    ~HttpConnection() override;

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
    void requestTimedOut();
    void sendAndClose(const QByteArray &bytes);
    void finish();

    QTcpSocket *m_socket;
    QTimer *m_timer;
    std::chrono::milliseconds m_requestTimeout;
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
    RequestIntake m_intake;
    Phase m_phase = Phase::Reading;
};
