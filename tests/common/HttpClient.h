#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

// A test's own HTTP client for the program's API and the servers the tests
// start, and the private network a test that listens widely runs in.
namespace ApiTest {

// Moves this test process (and every child it starts) into a fresh network
// namespace where only loopback is up, so the API's listener on every
// interface reaches nothing else. Root makes one, and so does another user
// in the test folders that make it root of a user namespace at start
// (USER_NAMESPACE of zorla_add_test_folder, where the kernel allows it;
// TestPrivileges::isRealRoot tells the two roots apart). Empty on success,
// else why not (then the caller skips).
inline QString enterPrivateNetwork()
{
    static const QString result = []() -> QString {
        if (geteuid() != 0) {
            const QString refused = qEnvironmentVariable("ZORLA_TEST_NO_USER_NAMESPACE");
            return refused.isEmpty()
                ? QStringLiteral("needs root, or a user namespace (unshare -rn), for a private network: this "
                                 "test folder enters none (USER_NAMESPACE); skipped")
                : QStringLiteral("needs root, or a user namespace (unshare -rn), for a private network: the "
                                 "kernel refused one (%1); skipped")
                      .arg(refused);
        }
        if (::unshare(CLONE_NEWNET) != 0)
            return QStringLiteral("unshare(CLONE_NEWNET) failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        if (QProcess::execute(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}) != 0)
            return QStringLiteral("ip link set lo up failed");
        return {};
    }();
    return result;
}

// A client of the local network, for tests in the private network: an
// address of a documentation range put on the loopback interface, so it is
// this namespace's own and yet not a loopback address. Null when it could
// not be added (then the caller skips).
inline QHostAddress lanStandIn()
{
    static const bool added = enterPrivateNetwork().isEmpty()
        && QProcess::execute(QStringLiteral("ip"), {QStringLiteral("address"), QStringLiteral("add"),
                                                   QStringLiteral("192.0.2.1/32"), QStringLiteral("dev"),
                                                   QStringLiteral("lo")}) == 0;
    return added ? QHostAddress(QStringLiteral("192.0.2.1")) : QHostAddress();
}

struct HttpResponse {
    int status = 0;                          // 0: no status line came
    QByteArray reason;
    QMap<QByteArray, QByteArray> headers;    // names in lower case
    QByteArray body;
    QByteArray raw;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QString error() const { return json().value(QStringLiteral("error")).toString(); }
    bool hasHeader(const char *name) const { return headers.contains(QByteArray(name)); }
};

inline HttpResponse parseResponse(const QByteArray &raw)
{
    HttpResponse response;
    response.raw = raw;
    QByteArray rest = raw;
    // A "100 Continue" may come first.
    while (rest.startsWith("HTTP/1.1 100 ")) {
        const qsizetype end = rest.indexOf("\r\n\r\n");
        if (end < 0)
            return response;
        rest = rest.mid(end + 4);
    }
    const qsizetype end = rest.indexOf("\r\n\r\n");
    if (end < 0)
        return response;
    const QList<QByteArray> lines = rest.left(end).split('\n');
    const QList<QByteArray> status = lines.first().trimmed().split(' ');
    if (status.size() < 3)
        return response;
    response.status = status.at(1).toInt();
    response.reason = lines.first().trimmed().mid(status.at(0).size() + status.at(1).size() + 2);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            response.headers.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
    }
    response.body = rest.mid(end + 4);
    return response;
}

// One client connection that runs on the caller's event loop, so a server in
// the same process keeps working while the test waits.
class Client
{
public:
    explicit Client(quint16 port, const QHostAddress &from = {}, const QHostAddress &to = QHostAddress(QHostAddress::LocalHost))
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_received += m_socket.readAll(); });
        QObject::connect(&m_socket, &QTcpSocket::errorOccurred, [this] {
            m_received += m_socket.readAll();
            m_failed = true;
        });
        if (!from.isNull())
            m_socket.bind(from);
        m_socket.connectToHost(to, port);
    }

    bool waitConnected(int ms = 5000)
    {
        waitUntil([this] { return m_failed || m_socket.state() == QAbstractSocket::ConnectedState; }, ms);
        return m_socket.state() == QAbstractSocket::ConnectedState;
    }
    void send(const QByteArray &bytes)
    {
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            waitConnected();
        m_socket.write(bytes);
        m_socket.flush();
    }
    // Waits until the server closes the connection.
    bool waitClosed(int ms = 5000)
    {
        return waitUntil([this] { return m_failed || m_socket.state() == QAbstractSocket::UnconnectedState; }, ms);
    }
    bool waitReceived(const QByteArray &text, int ms = 5000)
    {
        return waitUntil([&] { return m_received.contains(text); }, ms);
    }
    HttpResponse response(int ms = 5000)
    {
        waitClosed(ms);
        return parseResponse(m_received);
    }
    QByteArray received() const { return m_received; }
    void close() { m_socket.abort(); }
    // Ends the sending side only, as "nc -N" does after its request.
    void halfClose() { ::shutdown(int(m_socket.socketDescriptor()), SHUT_WR); }
    QTcpSocket &socket() { return m_socket; }

    static bool waitUntil(const std::function<bool()> &done, int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > ms)
                return false;
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return true;
    }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
    bool m_failed = false;        // refused, reset or closed by the server
};

inline QByteArray request(const QByteArray &method, const QByteArray &target, const QList<QByteArray> &headers = {},
                          const QByteArray &body = {})
{
    QByteArray text = method + ' ' + target + " HTTP/1.1\r\n";
    for (const QByteArray &header : headers)
        text += header + "\r\n";
    if (!body.isEmpty())
        text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

inline HttpResponse exchange(quint16 port, const QByteArray &bytes, const QHostAddress &from = {})
{
    Client client(port, from);
    client.send(bytes);
    return client.response();
}

} // namespace ApiTest
