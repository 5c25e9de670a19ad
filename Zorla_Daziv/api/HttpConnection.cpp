#include "api/HttpConnection.h"

#include "api/HttpReasonPhrase.h"
#include "api/ReplyWriter.h"

#include <QTcpSocket>
#include <QTimer>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

HttpConnection::HttpConnection(QTcpSocket *socket, const QHostAddress &peerAddress, quint16 peerPort,
                               std::chrono::milliseconds requestTimeout, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_timer(new QTimer(this))
    , m_requestTimeout(requestTimeout)
    , m_peerAddress(peerAddress)
    , m_peerPort(peerPort)
{
    m_socket->setParent(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::Reading)
            requestTimedOut();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readIncoming);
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
    const bool first = !m_intake.hasReceivedBytes();
    const RequestIntake::State state = m_intake.feed(bytes);
    if (first)
        Q_EMIT requestBegun(this);
    switch (state) {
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

QByteArray HttpConnection::replyBytes(const ApiReply &reply, const QByteArray &allowedOrigin, const QByteArray &extraLines)
{
    QByteArray bytes;
    bytes.reserve(256 + reply.body.size());
    bytes += "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + httpReasonPhrase(reply.status) + "\r\n";
    bytes += "Content-Type: application/json\r\n";
    bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    bytes += "Connection: close\r\n";
    if (reply.retryAfterSeconds > 0)
        bytes += "Retry-After: " + QByteArray::number(reply.retryAfterSeconds) + "\r\n";
    bytes += extraLines;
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
    if (m_phase == Phase::Replying || m_phase == Phase::Closed)
        return;
    m_phase = Phase::Replying;
    m_timer->stop();
    const int fd = m_socket->state() == QAbstractSocket::ConnectedState
        ? ::fcntl(int(m_socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0)
        : -1;
    // The socket closes itself when the client half-closes, dropping what
    // is not yet written: the reply goes out through a descriptor of its
    // own. Closing the socket's descriptor leaves the connection open.
    m_socket->disconnect(this);
    m_socket->abort();
    if (fd < 0) {
        finish();
        return;
    }
    // A client that never reads its reply gets as long as for its request.
    auto *writer = new ReplyWriter(fd, bytes, m_requestTimeout, this);
    connect(writer, &ReplyWriter::finished, this, &HttpConnection::finish);
}

void HttpConnection::startStream(const QByteArray &head)
{
    if (m_phase != Phase::Routing)
        return;
    m_phase = Phase::Streaming;
    m_timer->stop();
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::streamWritten);
    // Each turn's events are one write already: the last, short segment of
    // one is sent without waiting for the client's acknowledgement.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->write(head);
}

void HttpConnection::writeStreamData(const QByteArray &data)
{
    if (m_phase != Phase::Streaming)
        return;
    // While nothing waits in the socket's buffer the bytes go straight to
    // the kernel: handed to the socket, each write would arm its write
    // notifier and disarm it again at once, two wake-ups of the event loop
    // for every stream on every write. What the kernel does not take (or an
    // error) is the socket's to send and to report, as before.
    qsizetype taken = 0;
    if (!data.isEmpty() && m_socket->bytesToWrite() == 0) {
        const ssize_t sent = ::send(int(m_socket->socketDescriptor()), data.constData(), size_t(data.size()),
                                    MSG_DONTWAIT | MSG_NOSIGNAL);
        taken = sent > 0 ? qsizetype(sent) : 0;
    }
    if (taken < data.size() || data.isEmpty()) {
        m_socket->write(data.constData() + taken, data.size() - taken);
        // Written now rather than on the next turn of the loop, so a burst
        // drains while it is being fed.
        m_socket->flush();
    }
    if (taken > 0)
        Q_EMIT streamWritten();
}

qint64 HttpConnection::pendingBytes() const
{
    return m_socket->bytesToWrite();
}

bool HttpConnection::hasSentNothing() const
{
    if (m_phase != Phase::Reading || m_intake.hasReceivedBytes() || m_socket->bytesAvailable() > 0)
        return false;
    int waiting = 0;
    return ::ioctl(int(m_socket->socketDescriptor()), FIONREAD, &waiting) == 0 && waiting == 0;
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
