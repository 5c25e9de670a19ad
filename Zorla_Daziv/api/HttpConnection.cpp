#include "api/HttpConnection.h"

#include "api/HttpReasonPhrase.h"
#include "api/ReplyWriter.h"

#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One read's worth: a whole ordinary request.
constexpr qsizetype readChunk = 16 * 1024;

} // namespace

HttpConnection::HttpConnection(int fd, const QHostAddress &peerAddress, quint16 peerPort,
                               std::chrono::milliseconds requestTimeout, QObject *parent)
    : QObject(parent)
    , m_fd(fd)
    , m_requestTimeout(requestTimeout)
    , m_peerAddress(peerAddress)
    , m_peerPort(peerPort)
{
}

HttpConnection::~HttpConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void HttpConnection::start()
{
    // Most clients send their request with the connection: it is answered
    // now. Otherwise the connection waits for it.
    readIncoming();
}

void HttpConnection::watchInput()
{
    if (!m_notifier) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            if (m_phase == Phase::Reading)
                readIncoming();
            else
                watchForLeaving();
        });
    }
    m_notifier->setEnabled(true);
}

void HttpConnection::stopWatching()
{
    // Disabled, not deleted: this may run within the notifier's own signal.
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_timer)
        m_timer->stop();
}

void HttpConnection::readIncoming()
{
    if (m_phase != Phase::Reading || m_fd < 0)
        return;
    char buffer[readChunk];
    RequestIntake::State state = RequestIntake::State::Reading;
    ssize_t n = 0;
    // Bounded: the intake fails or completes within its limits.
    while (state == RequestIntake::State::Reading) {
        n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const bool first = !m_intake.hasReceivedBytes();
        state = m_intake.feed(QByteArrayView(buffer, n));
        if (first) {
            Q_EMIT requestBegun(this);
            if (m_phase != Phase::Reading)
                return;
        }
        if (state == RequestIntake::State::Reading && m_intake.takeContinueRequest())
            ::send(m_fd, "HTTP/1.1 100 Continue\r\n\r\n", 25, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < qsizetype(sizeof buffer))
            break;
    }
    switch (state) {
    case RequestIntake::State::Reading:
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            // Gone before its request was whole.
            finish();
            return;
        }
        watchInput();
        if (!m_timer) {
            m_timer = new QTimer(this);
            m_timer->setSingleShot(true);
            connect(m_timer, &QTimer::timeout, this, [this] {
                if (m_phase == Phase::Reading)
                    requestTimedOut();
            });
        }
        if (!m_timer->isActive())
            m_timer->start(m_requestTimeout);
        return;
    case RequestIntake::State::Failed:
        sendReply(m_intake.failure());
        return;
    case RequestIntake::State::Complete:
        m_quiet = n > 0 && n < qsizetype(sizeof buffer) && !m_intake.hasSurplus();
        m_phase = Phase::Routing;
        if (m_timer)
            m_timer->stop();
        Q_EMIT requestReceived(this, m_intake.request());
        // Answered later (or streaming): a client that leaves meanwhile
        // ends the connection.
        if (m_phase == Phase::Routing)
            watchInput();
        return;
    }
}

void HttpConnection::watchForLeaving()
{
    // Whatever it sends now is not read; its end of input, or a failed
    // socket, means it left.
    if (ReplyWriter::discardUnread(m_fd) != ReplyWriter::UnreadInput::open)
        finish();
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
    if (!reply.allowedMethods.isEmpty())
        bytes += "Allow: " + reply.allowedMethods + "\r\n";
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
    if (m_phase == Phase::Replying || m_phase == Phase::Closed || m_phase == Phase::Streaming)
        return;
    m_phase = Phase::Replying;
    stopWatching();
    if (m_fd < 0) {
        finish();
        return;
    }
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            finish(); // the client is gone
            return;
        }
        break;
    }
    // All of it is with the kernel and the client sends nothing more:
    // closing now loses nothing.
    if (sent == bytes.size() && m_quiet) {
        finish();
        return;
    }
    // The rest, and the wait until the client has stopped sending (closing
    // with its bytes unread would reset the connection and could destroy
    // the reply before it is read), go to a writer that owns the descriptor.
    // A client that never reads its reply gets as long as for its request.
    auto *writer = new ReplyWriter(std::exchange(m_fd, -1), bytes.sliced(sent), m_requestTimeout, this);
    connect(writer, &ReplyWriter::finished, this, &HttpConnection::finish);
}

void HttpConnection::startStream(const QByteArray &head)
{
    if (m_phase != Phase::Routing)
        return;
    stopWatching();
    m_socket = new QTcpSocket(this);
    const int fd = std::exchange(m_fd, -1);
    if (fd < 0 || !m_socket->setSocketDescriptor(fd)) {
        if (fd >= 0)
            ::close(fd);
        finish();
        return;
    }
    m_phase = Phase::Streaming;
    // Nothing more is read from the client; its leaving ends the stream.
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { m_socket->readAll(); });
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::finish);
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
    // for every stream on every write. What the kernel does not take goes
    // to the socket, which sends it once the kernel takes more and tells a
    // failure through its own error signal, where the connection hears it.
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
    return m_socket ? m_socket->bytesToWrite() : 0;
}

bool HttpConnection::hasSentNothing() const
{
    if (m_phase != Phase::Reading || m_intake.hasReceivedBytes() || m_fd < 0)
        return false;
    int waiting = 0;
    return ::ioctl(m_fd, FIONREAD, &waiting) == 0 && waiting == 0;
}

void HttpConnection::abort()
{
    finish();
}

void HttpConnection::finish()
{
    if (m_phase == Phase::Closed)
        return;
    m_phase = Phase::Closed;
    stopWatching();
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    Q_EMIT closed(this);
}
