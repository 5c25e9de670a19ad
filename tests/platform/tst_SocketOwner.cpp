#include "common/RealRoot.h"
#include "common/TestMain.h"
#include "platform/SocketOwner.h"

#include <QTcpServer>
#include <QTest>

#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

using Lookup = std::optional<uid_t> (*)(const QHostAddress &, quint16, const QHostAddress &, quint16);
Q_DECLARE_METATYPE(Lookup)

// Real connections on loopback; a socket of another user is made by
// switching the file-system user id of this thread while it is created,
// which is whose the kernel records.
class TestSocketOwner : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void owners_data();
    void owners();
    void endpointsAreReadFromTheDescriptor();
    void oneLookupAnswersManyQuestions();
};

namespace {

// A client socket connected to `server`, created as `uid` when given.
int connectedClient(const QTcpServer &server, std::optional<uid_t> uid = std::nullopt)
{
    const bool six = server.serverAddress().protocol() == QAbstractSocket::IPv6Protocol;
    if (uid)
        ::setfsuid(*uid);
    const int fd = ::socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (uid)
        ::setfsuid(::geteuid());
    if (fd < 0)
        return -1;
    sockaddr_storage address {};
    socklen_t length;
    if (six) {
        auto &a = reinterpret_cast<sockaddr_in6 &>(address);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(server.serverPort());
        a.sin6_addr = in6addr_loopback;
        length = sizeof a;
    } else {
        auto &a = reinterpret_cast<sockaddr_in &>(address);
        a.sin_family = AF_INET;
        a.sin_port = htons(server.serverPort());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof a;
    }
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A port of `address` held by a socket that neither listens nor connects:
// while `fd` is open no socket of the machine has that port for its own end
// there, whatever runs beside the test. 0 when none could be bound.
quint16 boundPort(const QHostAddress &address, int *fd)
{
    const bool six = address.protocol() == QAbstractSocket::IPv6Protocol;
    *fd = ::socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage bound {};
    socklen_t length = six ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (six) {
        auto &a = reinterpret_cast<sockaddr_in6 &>(bound);
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
    } else {
        auto &a = reinterpret_cast<sockaddr_in &>(bound);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    if (*fd < 0 || ::bind(*fd, reinterpret_cast<sockaddr *>(&bound), length) != 0
        || ::getsockname(*fd, reinterpret_cast<sockaddr *>(&bound), &length) != 0)
        return 0;
    return ntohs(six ? reinterpret_cast<sockaddr_in6 &>(bound).sin6_port : reinterpret_cast<sockaddr_in &>(bound).sin_port);
}

} // namespace

void TestSocketOwner::owners_data()
{
    QTest::addColumn<Lookup>("lookup");
    QTest::addColumn<QString>("listen");
    for (const char *address : {"127.0.0.1", "::1"}) {
        QTest::addRow("sock_diag %s", address) << Lookup(&SocketOwner::ownerFromSockDiag) << QString::fromLatin1(address);
        QTest::addRow("/proc/net %s", address) << Lookup(&SocketOwner::ownerFromProcNet) << QString::fromLatin1(address);
        QTest::addRow("either %s", address) << Lookup(&SocketOwner::ownerOf) << QString::fromLatin1(address);
    }
}

void TestSocketOwner::owners()
{
    QFETCH(Lookup, lookup);
    QFETCH(QString, listen);
    QTcpServer server;
    if (!server.listen(QHostAddress(listen)))
        QSKIP("no such loopback address here");

    const int mine = connectedClient(server);
    QVERIFY(mine >= 0);
    const auto ends = SocketOwner::endpointsOf(mine);
    QVERIFY(ends);
    QCOMPARE(lookup(ends->localAddress, ends->localPort, ends->peerAddress, ends->peerPort), std::optional<uid_t>(::geteuid()));
    // The same connection seen from the server's end, in the IPv4-mapped
    // form a dual-stack listener reports.
    QHostAddress local = ends->localAddress;
    QHostAddress peer = ends->peerAddress;
    if (local.protocol() == QAbstractSocket::IPv4Protocol) {
        local = QHostAddress(QStringLiteral("::ffff:") + local.toString());
        peer = QHostAddress(QStringLiteral("::ffff:") + peer.toString());
    }
    QCOMPARE(lookup(local, ends->localPort, peer, ends->peerPort), std::optional<uid_t>(::geteuid()));
    // No such connection.
    QCOMPARE(lookup(ends->localAddress, quint16(ends->localPort ^ 1), ends->peerAddress, ends->peerPort), std::nullopt);
    ::close(mine);

    if (!TestPrivileges::isRealRoot())
        QSKIP("needs root to make a socket of another user");
    const int theirs = connectedClient(server, 65534);
    QVERIFY(theirs >= 0);
    const auto other = SocketOwner::endpointsOf(theirs);
    QVERIFY(other);
    QCOMPARE(lookup(other->localAddress, other->localPort, other->peerAddress, other->peerPort), std::optional<uid_t>(65534));
    ::close(theirs);
}

void TestSocketOwner::endpointsAreReadFromTheDescriptor()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const int fd = connectedClient(server);
    QVERIFY(fd >= 0);
    const auto ends = SocketOwner::endpointsOf(fd);
    QVERIFY(ends);
    QCOMPARE(ends->peerAddress, QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(ends->peerPort, server.serverPort());
    QCOMPARE(ends->localAddress, QHostAddress(QHostAddress::LocalHost));
    QVERIFY(ends->localPort != 0);
    ::close(fd);

    // A socket that never connected has no far end.
    const int lone = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(!SocketOwner::endpointsOf(lone));
    ::close(lone);
}

// The kept socket answers question after question, each with its own
// answer: found, not found (the kernel's error reply) and another user's.
// Other programs listen on the ports beside each connection's, as tests do
// in a parallel run: a question about no connection finds none of them.
void TestSocketOwner::oneLookupAnswersManyQuestions()
{
    SocketOwner::Lookup lookup;
    struct Question {
        SocketOwner::Endpoints ends;
        std::optional<uid_t> owner;
    };
    QList<Question> questions;
    QList<int> descriptors;
    std::vector<std::unique_ptr<QTcpServer>> servers;
    for (const char *address : {"127.0.0.1", "::1"}) {
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(QHostAddress(QString::fromLatin1(address))))
            continue;
        QList<std::optional<uid_t>> users{::geteuid()};
        if (TestPrivileges::isRealRoot())
            users.append(65534);
        for (const std::optional<uid_t> &user : users) {
            const int fd = connectedClient(*server, user == ::geteuid() ? std::nullopt : user);
            QVERIFY(fd >= 0);
            descriptors.append(fd);
            const auto ends = SocketOwner::endpointsOf(fd);
            QVERIFY(ends);
            questions.append({*ends, user});
            for (const int beside : {-1, 1}) {
                auto neighbour = std::make_unique<QTcpServer>();
                if (neighbour->listen(server->serverAddress(), quint16(ends->localPort + beside)))
                    servers.push_back(std::move(neighbour));
            }
            SocketOwner::Endpoints missing = *ends;
            int held = -1;
            missing.localPort = boundPort(ends->localAddress, &held);
            descriptors.append(held);
            QVERIFY(missing.localPort != 0);
            questions.append({missing, std::nullopt});
        }
        servers.push_back(std::move(server));
    }
    QVERIFY(!questions.isEmpty());
    for (int round = 0; round < 3; ++round)
        for (const Question &q : std::as_const(questions))
            QCOMPARE(lookup.ownerOf(q.ends.localAddress, q.ends.localPort, q.ends.peerAddress, q.ends.peerPort), q.owner);
    for (int fd : std::as_const(descriptors))
        ::close(fd);
}

ZORLA_TEST(TestSocketOwner)
#include "tst_SocketOwner.moc"
