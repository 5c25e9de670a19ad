#include "api/HttpConnection.h"

#include "api/HttpReasonPhrase.h"

#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace {

// How long a closing connection waits for the client to read and hang up.
constexpr std::chrono::milliseconds lingerTime{2000};

} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket, std::chrono::milliseconds requestTimeout, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_timer(new QTimer(this))
    , m_peerAddress(socket->peerAddress())
    , m_peerPort(socket->peerPort())
{
    m_socket->setParent(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::Reading)
            requestTimedOut();
        else if (m_phase == Phase::Replying || m_phase == Phase::Lingering)
            finish();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readIncoming);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::bytesSent);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::finish);
    m_timer->start(requestTimeout);
    // Bytes may have arrived with the connection itself.
    QTimer::singleShot(0, this, &HttpConnection::readIncoming);
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::readIncoming()
{
    if (m_phase != Phase::Reading) {
        // Nothing more is read for this connection.
        m_socket->readAll();
        return;
    }
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty())
        return;
    switch (m_intake.feed(bytes)) {
    case RequestIntake::State::Reading:
        if (m_intake.takeContinueRequest()) {
            m_socket->write(QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n"));
            m_socket->flush();
        }
        return;
    case RequestIntake::State::Failed:
        m_timer->stop();
        sendReply(m_intake.failure());
        return;
    case RequestIntake::State::Complete:
        m_timer->stop();
        m_phase = Phase::Routing;
        Q_EMIT requestReceived(this, m_intake.request());
        return;
    }
}

void HttpConnection::requestTimedOut()
{
    if (!m_intake.hasReceivedBytes()) {
        abort();
        return;
    }
    sendReply(ApiReply::error(400, QStringLiteral("malformed request")));
}

QByteArray HttpConnection::originLines(const QByteArray &allowedOrigin)
{
    if (allowedOrigin.isEmpty())
        return {};
    return "Access-Control-Allow-Origin: " + allowedOrigin + "\r\nVary: Origin\r\n";
}

QByteArray HttpConnection::corsLines(const QByteArray &allowedOrigin)
{
    if (allowedOrigin.isEmpty())
        return {};
    return originLines(allowedOrigin)
        + "Access-Control-Allow-Methods: GET, POST, PUT, DELETE, OPTIONS\r\n"
          "Access-Control-Allow-Headers: Content-Type, Authorization\r\n";
}

QByteArray HttpConnection::replyBytes(const ApiReply &reply, const QByteArray &allowedOrigin)
{
    QByteArray bytes;
    bytes.reserve(256 + reply.body.size());
    bytes += "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + httpReasonPhrase(reply.status) + "\r\n";
    bytes += "Content-Type: application/json\r\n";
    bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    bytes += "Connection: close\r\n";
    bytes += corsLines(allowedOrigin);
    bytes += "\r\n";
    bytes += reply.body;
    return bytes;
}

QByteArray HttpConnection::preflightBytes(const QByteArray &allowedOrigin)
{
    QByteArray bytes = "HTTP/1.1 204 No Content\r\n" + corsLines(allowedOrigin);
    if (!allowedOrigin.isEmpty())
        bytes += "Access-Control-Max-Age: 3600\r\n";
    bytes += "Connection: close\r\n\r\n";
    return bytes;
}

void HttpConnection::sendReply(const ApiReply &reply, const QByteArray &allowedOrigin)
{
    sendAndClose(replyBytes(reply, allowedOrigin));
}

void HttpConnection::sendPreflight(const QByteArray &allowedOrigin)
{
    sendAndClose(preflightBytes(allowedOrigin));
}

void HttpConnection::sendAndClose(const QByteArray &bytes)
{
    if (m_phase == Phase::Replying || m_phase == Phase::Lingering || m_phase == Phase::Closed)
        return;
    m_phase = Phase::Replying;
    // A client that never reads its reply gets as long as for its request.
    m_timer->start();
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        finish();
        return;
    }
    // Hand the reply to the kernel now: a client that half-closes after its
    // request makes the socket close at the next read, and bytes still
    // buffered here would be lost.
    m_socket->write(bytes);
    m_socket->flush();
    bytesSent();
}

void HttpConnection::bytesSent()
{
    if (m_phase == Phase::Replying && m_socket->bytesToWrite() == 0)
        linger();
}

void HttpConnection::linger()
{
    // Closing while the client still sends would reset the connection and
    // could destroy the reply before it is read: end our side, drain what
    // still comes, and close when the client hangs up or after a while.
    m_phase = Phase::Lingering;
    m_socket->readAll();
    if (m_socket->socketDescriptor() >= 0)
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    m_timer->start(lingerTime);
}

void HttpConnection::startStream(const QByteArray &head)
{
    if (m_phase != Phase::Routing)
        return;
    m_phase = Phase::Streaming;
    m_timer->stop();
    m_socket->write(head);
}

void HttpConnection::writeStreamData(const QByteArray &data)
{
    if (m_phase == Phase::Streaming)
        m_socket->write(data);
}

qint64 HttpConnection::pendingBytes() const
{
    return m_socket->bytesToWrite();
}

void HttpConnection::abort()
{
    if (m_phase == Phase::Closed)
        return;
    m_socket->abort();
    finish();
}

void HttpConnection::finish()
{
    if (m_phase == Phase::Closed)
        return;
    m_phase = Phase::Closed;
    m_timer->stop();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    Q_EMIT closed(this);
    deleteLater();
}
