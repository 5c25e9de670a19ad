#include "api/ReplyWriter.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

ReplyWriter::ReplyWriter(int fd, QByteArray bytes, std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent)
    , m_fd(fd)
    , m_bytes(std::move(bytes))
    , m_readNotifier(new QSocketNotifier(fd, QSocketNotifier::Read, this))
    , m_writeNotifier(new QSocketNotifier(fd, QSocketNotifier::Write, this))
    , m_timer(new QTimer(this))
{
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_writeNotifier->setEnabled(false);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &ReplyWriter::finish);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &ReplyWriter::drain);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &ReplyWriter::writeMore);
    m_timer->start(timeout);
    // Queued, so `finished` always reaches whoever made the writer.
    QMetaObject::invokeMethod(this, &ReplyWriter::writeMore, Qt::QueuedConnection);
}

ReplyWriter::~ReplyWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ReplyWriter::writeMore()
{
    while (m_fd >= 0 && m_written < m_bytes.size()) {
        const ssize_t n = ::send(m_fd, m_bytes.constData() + m_written, size_t(m_bytes.size() - m_written), MSG_NOSIGNAL);
        if (n > 0) {
            m_written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writeNotifier->setEnabled(true);
            return;
        }
        finish(); // the client is gone
        return;
    }
    m_writeNotifier->setEnabled(false);
    if (m_fd >= 0)
        linger();
}

ReplyWriter::UnreadInput ReplyWriter::discardUnread(int fd)
{
    char scratch[16384];
    for (int round = 0; round < 4; ++round) {
        const ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return UnreadInput::open;
        return n < 0 ? UnreadInput::failed : UnreadInput::ended;
    }
    return UnreadInput::open;
}

void ReplyWriter::drain()
{
    // What the client still sends is not read by anyone.
    switch (discardUnread(m_fd)) {
    case UnreadInput::open:
        return;
    case UnreadInput::failed:
        finish();
        return;
    case UnreadInput::ended:
        // The client has sent all it will; the reply goes on.
        m_inputEnded = true;
        m_readNotifier->setEnabled(false);
        if (m_lingering)
            finish();
        return;
    }
}

void ReplyWriter::linger()
{
    // Closing while the client still sends would reset the connection and
    // could destroy the reply before it is read: end our side, drain what
    // still comes, and close when the client hangs up or after a while.
    m_lingering = true;
    ::shutdown(m_fd, SHUT_WR);
    if (m_inputEnded) {
        finish();
        return;
    }
    m_timer->start(lingerTime);
}

void ReplyWriter::finish()
{
    if (m_fd < 0)
        return;
    m_timer->stop();
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
    Q_EMIT finished();
    deleteLater();
}
