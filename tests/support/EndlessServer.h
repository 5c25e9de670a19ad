#pragma once

#include <QByteArray>
#include <QString>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// A hostile download server on 127.0.0.1: it answers the first request with
// a 200 and the Content-Length it was given, then sends bytes without end as
// fast as the client takes them. It runs on a thread of its own, so it goes
// on sending while the test's main thread stands still, and counts what the
// kernel took from it: what the client has read ahead of what it handed on
// is that count less what the client wrote.
class EndlessServer
{
public:
    explicit EndlessServer(qint64 declaredLength) : m_declared(declaredLength)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) != 0
            || ::listen(m_listener, 4) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~EndlessServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    EndlessServer(const EndlessServer &) = delete;
    EndlessServer &operator=(const EndlessServer &) = delete;

    quint16 port() const { return m_port; }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    // The body bytes the kernel has taken so far.
    qint64 sent() const { return m_sent; }

private:
    // Waits for `events` on `fd` in short steps, so a stop is seen.
    bool ready(int fd, short events) const
    {
        pollfd entry{fd, events, 0};
        while (!m_stop) {
            const int n = ::poll(&entry, 1, 50);
            if (n > 0)
                return true;
            if (n < 0 && errno != EINTR)
                return false;
        }
        return false;
    }

    void serve()
    {
        if (!ready(m_listener, POLLIN))
            return;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        QByteArray request;
        char buffer[4096];
        while (!request.contains("\r\n\r\n") && ready(client, POLLIN)) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, n);
        }
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
            + QByteArray::number(m_declared) + "\r\n\r\n";
        const QByteArray body(64 * 1024, 'z');
        bool ok = ::send(client, head.constData(), size_t(head.size()), MSG_NOSIGNAL) == head.size();
        while (ok && ready(client, POLLOUT)) {
            const ssize_t n = ::send(client, body.constData(), size_t(body.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                m_sent += n;
            ok = n > 0 || errno == EAGAIN || errno == EINTR;
        }
        ::close(client);
    }

    const qint64 m_declared;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<qint64> m_sent{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
