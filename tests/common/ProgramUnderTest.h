/*
 * Test helpers for starting the built program with a throwaway home and settings, then talking raw
 * HTTP to it. enterPrivateNetwork can first cut the test off from every network but loopback.
 * ProgramUnderTest launches the binary and watches its standard error for a ready line. Client,
 * request and exchange send bytes, and parseResponse turns what came back into an HttpResponse.
 * All waiting polls short nested event loops, so sockets, timers and a server in the same process
 * keep running while the test blocks.
 */
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ApiTest {

// Moves this test process (and every child it starts) into a fresh network
// namespace where only loopback is up, so the API's listener on every
// interface reaches nothing else. Empty on success, else why not (then the
// caller skips).
inline QString enterPrivateNetwork()
{
    // The static is set up once, so only the first call enters a namespace; every later call
    // returns that first verdict and stays in the same namespace.
    static const QString result = []() -> QString {
        if (geteuid() != 0)
            return QStringLiteral("needs root for a private network namespace (unshare -n); skipped");
        if (::unshare(CLONE_NEWNET) != 0)
            return QStringLiteral("unshare(CLONE_NEWNET) failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        if (QProcess::execute(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}) != 0)
            return QStringLiteral("ip link set lo up failed");
        return {};
    }();
    return result;
}

struct HttpResponse {
    int status = 0;                          // 0: no status line came
    QByteArray reason;
    QMap<QByteArray, QByteArray> headers;    // names in lower case
    QByteArray body;
    QByteArray raw;

    // A body that is not a JSON object gives an empty object, so error() is then empty too.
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
    // Splitting on '\n' leaves a '\r' on each line, which trimmed() removes below.
    const QList<QByteArray> lines = rest.left(end).split('\n');
    const QList<QByteArray> status = lines.first().trimmed().split(' ');
    // A status line with no reason phrase, such as "HTTP/1.1 204", counts as no status.
    if (status.size() < 3)
        return response;
    response.status = status.at(1).toInt();
    // The reason is what follows version, code and two spaces, so its inner spaces survive:
    // "HTTP/1.1 404 Not Found" skips 8+3+2 = 13 bytes and keeps "Not Found".
    response.reason = lines.first().trimmed().mid(status.at(0).size() + status.at(1).size() + 2);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a name before the colon are dropped; for a repeated name, the last value
        // wins.
        if (colon > 0)
            response.headers.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
    }
    // The body is everything after the headers, not bounded by Content-Length, so it is only whole
    // once the server has closed.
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
        // Received bytes only ever accumulate, across all reads, until the object goes away.
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_received += m_socket.readAll(); });
        QObject::connect(&m_socket, &QTcpSocket::errorOccurred, [this] {
            // Data that arrived just before an error is kept; m_failed ends every wait early.
            m_received += m_socket.readAll();
            m_failed = true;
        });
        // Binding first picks the source address the server sees.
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
        // Parses whatever arrived when the server closed, or after `ms` if it never did.
        waitClosed(ms);
        return parseResponse(m_received);
    }
    QByteArray received() const { return m_received; }
    void close() { m_socket.abort(); }
    // Ends the sending side only, as "nc -N" does after its request.
    void halfClose() { ::shutdown(int(m_socket.socketDescriptor()), SHUT_WR); }
    QTcpSocket &socket() { return m_socket; }

    // Checks `done` before the clock, so a condition that already holds returns true even with ms
    // 0; between checks a nested loop runs for about 5 ms.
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
    // Headers are whole "Name: value" lines; e.g. request("GET", "/x") gives "GET /x
    // HTTP/1.1\r\n\r\n". Content-Length is added only for a non-empty body.
    QByteArray text = method + ' ' + target + " HTTP/1.1\r\n";
    for (const QByteArray &header : headers)
        text += header + "\r\n";
    if (!body.isEmpty())
        text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

inline HttpResponse exchange(quint16 port, const QByteArray &bytes, const QHostAddress &from = {})
{
    // One fresh connection per call, to the local host, answered once the server closes it.
    Client client(port, from);
    client.send(bytes);
    return client.response();
}

// The built program, started with a temporary HOME and XDG folders and a
// prepared settings.ini, in this process's network namespace.
class ProgramUnderTest
{
public:
    ProgramUnderTest()
    {
        for (const char *name : {"config", "data", "run"})
            QDir(m_home.path()).mkpath(QLatin1String(name));
        // Owner-only, like a runtime folder the program is given through XDG_RUNTIME_DIR.
        QFile::setPermissions(m_home.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(configDirectory());
    }
    ~ProgramUnderTest() { stop(); }

    QString configDirectory() const { return m_home.path() + QStringLiteral("/config/ZorlaDaziv"); }

    void setSetting(const QString &key, const QVariant &value)
    {
        // Each call opens and syncs the file, so the value is on disk before start() runs the
        // program.
        QSettings settings(configDirectory() + QStringLiteral("/settings.ini"), QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
    }

    // The API's port and its three route switches.
    void configureApi(int port, bool manage, bool logs, bool remote)
    {
        setSetting(QStringLiteral("zorlaAPI.port"), port);
        setSetting(QStringLiteral("zorlaAPI.manageEnabled"), manage);
        setSetting(QStringLiteral("zorlaAPI.logsEnabled"), logs);
        setSetting(QStringLiteral("zorlaAPI.remoteEnabled"), remote);
    }

    // Starts the program; true once it wrote `readyLine` to standard error.
    bool start(const QString &readyLine = QStringLiteral("✅ listening"))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path() + QStringLiteral("/run"));
        // Offscreen, with no display variables, the program cannot reach the tester's desktop
        // session.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_process.setProcessEnvironment(env);
        // With ZORLA_BINARY unset the program is empty, waitForStarted fails, and start() returns
        // false.
        m_process.setProgram(qEnvironmentVariable("ZORLA_BINARY"));
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        return waitForLine(readyLine);
    }

    bool waitForLine(const QString &text, int ms = 10000)
    {
        return Client::waitUntil([&] {
            // Standard error accumulates, so a line written before earlier waits still counts.
            m_stderr += m_process.readAllStandardError();
            // Stops early when the program has exited; the check after the wait then returns false
            // if the line never came.
            return QString::fromUtf8(m_stderr).contains(text) || m_process.state() == QProcess::NotRunning;
        }, ms) && QString::fromUtf8(m_stderr).contains(text);
    }

    QString standardError()
    {
        m_stderr += m_process.readAllStandardError();
        return QString::fromUtf8(m_stderr);
    }

    QString standardOutput()
    {
        m_stdout += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_stdout);
    }

    bool waitForOutput(const QString &text, int ms = 10000)
    {
        return Client::waitUntil([&] {
            return standardOutput().contains(text) || m_process.state() == QProcess::NotRunning;
        }, ms) && standardOutput().contains(text);
    }

    // The temporary home, for files the test's services use.
    QString homePath() const { return m_home.path(); }

    // Asks the program to quit as the desktop would; its exit code, or -1.
    int stop()
    {
        // Already ended (or never started): reports the last exit without signalling, so the
        // destructor's second call does nothing.
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
            return -1;
        }
        // Collects what the program wrote while shutting down, for standardError().
        m_stderr += m_process.readAllStandardError();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    // Declared before m_process, so it is destroyed after it, and the folder is removed only once
    // the process object is gone.
    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_stderr;
    QByteArray m_stdout;
};

} // namespace ApiTest
