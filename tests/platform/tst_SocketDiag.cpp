/*
 * Checks SocketDiag::tcpListeners against real sockets of this process. For each loopback family
 * it opens a listener and 400 connections to it, then closes the first half of all connection
 * sockets. Every own listener's inode must then be reported with its port, and no remaining
 * connection's inode may be reported. Socket owns a descriptor and reads its inode and port;
 * loopback, listener and connectTo build the addresses and sockets.
 */
#include "common/TestMain.h"
#include "platform/SocketDiag.h"

#include <QSet>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// A socket descriptor of the test's, closed when it goes.
class Socket
{
public:
    explicit Socket(int fd = -1) : m_fd(fd) {}
    Socket(Socket &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Socket &operator=(Socket &&other) noexcept
    {
        // The old descriptor moves into a temporary that closes it, so assigning over a Socket
        // closes what it held; erase relies on this to close the sockets it removes.
        Socket gone(std::exchange(m_fd, std::exchange(other.m_fd, -1)));
        return *this;
    }
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }
    // The inode identifies the socket in the kernel's answer; it is 0 when fstat fails.
    quint64 inode() const
    {
        struct stat info{};
        return ::fstat(m_fd, &info) == 0 ? quint64(info.st_ino) : 0;
    }
    quint16 port() const
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return 0;
        // The port comes back in network order from whichever family the socket has; it is 0 when
        // getsockname fails.
        return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port
                                                   : reinterpret_cast<sockaddr_in *>(&address)->sin_port);
    }

private:
    int m_fd;
};

// The loopback address of `family`, port `port`.
sockaddr_storage loopback(int family, quint16 port, socklen_t *length)
{
    // Zeroed first so that fields not set here, such as the IPv6 scope, are 0; port 0 lets bind
    // pick a free port.
    sockaddr_storage address{};
    if (family == AF_INET6) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_loopback;
        v6->sin6_port = htons(port);
        *length = sizeof *v6;
    } else {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        v4->sin_port = htons(port);
        *length = sizeof *v4;
    }
    return address;
}

// A listener on a free loopback port; an empty socket where the family has
// no loopback here.
Socket listener(int family)
{
    Socket socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    socklen_t length = 0;
    const sockaddr_storage address = loopback(family, 0, &length);
    // Any failed step returns an empty Socket, and the half-made one closes as it goes out of
    // scope.
    if (socket.fd() < 0 || ::bind(socket.fd(), reinterpret_cast<const sockaddr *>(&address), length) != 0
        || ::listen(socket.fd(), 1024) != 0)
        return Socket();
    return socket;
}

// A connected client of `server`, and the server's side of it.
bool connectTo(const Socket &server, int family, std::vector<Socket> &sockets)
{
    Socket client(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    socklen_t length = 0;
    const sockaddr_storage address = loopback(family, server.port(), &length);
    if (client.fd() < 0 || ::connect(client.fd(), reinterpret_cast<const sockaddr *>(&address), length) != 0)
        return false;
    // Accepted at once, so each connection also has its server-side socket, which must not count
    // as a listener.
    Socket accepted(::accept4(server.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    if (accepted.fd() < 0)
        return false;
    // Client before accepted, so each pair sits in that order in the vector.
    sockets.push_back(std::move(client));
    sockets.push_back(std::move(accepted));
    return true;
}

} // namespace

// Real sockets of this process, among many connections and closing ones.
class TestSocketDiag : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void findsListenersAmongConnections();
};

void TestSocketDiag::findsListenersAmongConnections()
{
    std::vector<Socket> listeners;
    std::vector<Socket> connections;
    for (int family : {AF_INET, AF_INET6}) {
        Socket server = listener(family);
        if (server.fd() < 0) {
            // Only IPv6 may be missing; IPv4 loopback is required.
            QVERIFY2(family == AF_INET6, "no IPv4 loopback");
            continue; // no IPv6 here
        }
        // Held open and, from the first half, closed by the client first:
        // connections and TIME_WAIT sockets, which are no listeners.
        for (int i = 0; i < 400; ++i)
            QVERIFY2(connectTo(server, family, connections), strerror(errno));
        listeners.push_back(std::move(server));
    }
    // Dividing by 4 and then doubling keeps the count even, so pairs stay whole: with both
    // families, 1600 sockets give 800 erased, all of them IPv4; with IPv4 alone, 800 give 400.
    connections.erase(connections.begin(), connections.begin() + connections.size() / 4 * 2);
    QVERIFY(!connections.empty());

    const std::optional<QList<SocketDiag::Listener>> found = SocketDiag::tcpListeners();
    // Without an answer from the kernel nothing can be checked, so the test is skipped rather than
    // failed.
    if (!found)
        QSKIP("the kernel refused the question here");
    QSet<quint64> inodes;
    for (const SocketDiag::Listener &listener : *found) {
        inodes.insert(listener.inode);
        // Listeners of other processes are reported too; only those matching an own inode are
        // compared.
        for (const Socket &own : listeners)
            if (listener.inode == own.inode())
                QCOMPARE(listener.port, own.port());
    }
    for (const Socket &own : listeners)
        QVERIFY2(inodes.contains(own.inode()), qPrintable(QString::number(own.port())));
    // Both sides of each remaining connection must be absent from the answer.
    for (const Socket &connection : connections)
        QVERIFY2(!inodes.contains(connection.inode()), qPrintable(QString::number(connection.port())));
}

ZORLA_TEST(TestSocketDiag)
#include "tst_SocketDiag.moc"
