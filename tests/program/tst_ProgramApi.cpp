/*
 * Runs the built program as a child process through ProgramUnderTest, with its HTTP API switched
 * on by configureApi, and talks to it over real sockets through the request, exchange and Client
 * helpers. Each test starts its own program, sends raw request bytes, and checks the status,
 * reason phrase, error text and headers it gets back. It also reads the config files the program
 * writes, its standard error log, and, for the descriptor test, its /proc entries. initTestCase
 * skips the whole class unless the binary is named and the private network could be entered.
 */
#include "common/RealRoot.h"
#include "common/TestMain.h"
#include "api/ZorlaAPIServer.h"
#include "program/ProgramUnderTest.h"

#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <QScopeGuard>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QElapsedTimer>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ApiTest;

// The built program, started in this test's private network namespace with
// a temporary home, spoken to over real sockets.
class TestProgramApi : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void allSwitchesOffOpenNoPortAndQuitCleanly();
    void healthSwitchesAndPort();
    void managementWritesTheFiles();
    void managementErrors_data();
    void managementErrors();
    void openAPIDocumentListsTheEnabledRoutes();
    void localNetworkClientsAreGuarded();
    void browserRequestsAreRefused();
    void loopbackClientsOfOtherUsersAreRefused_data();
    void loopbackClientsOfOtherUsersAreRefused();
    void portInUseIsReportedOnce();
    void runningOutOfDescriptorsNeitherSpinsNorShutsTheOwnerOut();

private:
    // Builds a complete service record in which only the id, name and port vary; the port
    // parameter lets the "400 port range" row push a single field out of range.
    static QJsonObject service(const QString &id, const QString &name, int port = 3000);
    // Reads a config file from the program's directory as a JSON array; a missing file and one
    // holding no array both give an empty array, so a size of 0 covers both cases.
    static QJsonArray fileArray(const ProgramUnderTest &program, const char *name);
};

namespace {
// One fixed id lets managementErrors seed a record that the "409 duplicate" row then collides
// with, and lets the PUT and DELETE in managementWritesTheFiles address the record the POST
// created.
const QString serviceId = QStringLiteral("0A1B2C3D-0000-4000-8000-000000000001");
}

void TestProgramApi::initTestCase()
{
    // Every test starts the binary named by this variable, so without it there is nothing to run.
    if (qEnvironmentVariableIsEmpty("ZORLA_BINARY"))
        QSKIP("ZORLA_BINARY is not set");
    // enterPrivateNetwork returns an empty string on success and the reason otherwise, which
    // becomes the skip message.
    const QString why = enterPrivateNetwork();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
}

QJsonObject TestProgramApi::service(const QString &id, const QString &name, int port)
{
    return {
        {"id", id}, {"name", name}, {"iconEmoji", "🚀"}, {"type", "local"},
        {"startCommand", "npm start"}, {"workingDirectory", "~/src/api"}, {"port", port},
        {"url", "http://localhost:3000"}, {"healthCheckEnabled", true}, {"healthCheckInterval", 30},
        {"healthCheckFailThreshold", 3}, {"autoStartOnLogin", false}, {"autoRestartOnCrash", false},
        {"notificationsEnabled", true}, {"order", 0},
    };
}

QJsonArray TestProgramApi::fileArray(const ProgramUnderTest &program, const char *name)
{
    QFile file(program.configDirectory() + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // QJsonDocument::array() gives an empty array when the text is not a JSON array, so bad
    // contents read like an empty file.
    return QJsonDocument::fromJson(file.readAll()).array();
}

static QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void TestProgramApi::allSwitchesOffOpenNoPortAndQuitCleanly()
{
    ProgramUnderTest program;
    // The argument is a log prefix to wait for, which lets start return even though the API logs
    // nothing in this test.
    QVERIFY(program.start(QStringLiteral("[App] === Zorla Varuv")));
    // The pause gives the program time to log startListener if it were going to; without it the
    // absence check below could pass only because it ran too early.
    QTest::qWait(300);
    QVERIFY(!program.standardError().contains(QStringLiteral("[ZorlaAPI] startListener")));
    // Status 0 is no HTTP code at all: the test expects nothing to answer there.
    QCOMPARE(exchange(19877, request("GET", "/v1/health")).status, 0);
    QCOMPARE(program.stop(), 0);
    // The "stopped" line is logged on quit even though no listener was started.
    QVERIFY(program.standardError().contains(QStringLiteral("[ZorlaAPI] stopped")));
}

void TestProgramApi::healthSwitchesAndPort()
{
    ProgramUnderTest program;
    // The port and then three switches; the log line checked below pins them as manage, logs and
    // remote, in that order.
    program.configureApi(18301, true, false, true);
    QVERIFY(program.start());
    QVERIFY(program.standardError().contains(QStringLiteral("[ZorlaAPI] startListener invoked on port 18301")));
    QVERIFY(program.standardError().contains(
        QStringLiteral("[ZorlaAPI] ✅ listening on http://127.0.0.1:18301/v1 (manage=true logs=false remote=true)")));

    // A Host header naming loopback and the listening port is accepted; browserRequestsAreRefused
    // shows a different host being refused.
    const HttpResponse health = exchange(18301, request("GET", "/v1/health", {"Host: 127.0.0.1:18301"}));
    QCOMPARE(health.status, 200);
    QCOMPARE(health.reason, QByteArray("OK"));
    QCOMPARE(health.headers.value("content-type"), QByteArray("application/json"));
    QCOMPARE(health.headers.value("connection"), QByteArray("close"));
    // The health body echoes the three switches, so a client can learn which routes are on.
    QCOMPARE(health.json(), (QJsonObject{{"ok", true}, {"version", "1"}, {"manage", true}, {"logs", false}, {"remote", true}}));

    // A request line without a version is served.
    QCOMPARE(exchange(18301, "GET /v1/health\r\n\r\n").status, 200);

    const HttpResponse logs = exchange(18301, request("GET", "/v1/logs/web"));
    // The logs switch alone decides this route: it is off here while manage is on, and the 403
    // text points to the setting.
    QCOMPARE(logs.status, 403);
    QCOMPARE(logs.error(), QStringLiteral("Logs API is disabled. Enable it in Settings → Developer APIs."));
    // With the remote switch on, a loopback client reaches the network routes without a token.
    QCOMPARE(exchange(18301, request("GET", "/v1/network/path")).status, 200);

    QCOMPARE(program.stop(), 0);
    const QString log = program.standardError();
    // The "stopped" line must come before "listener cancelled" in the log.
    QVERIFY(log.indexOf(QStringLiteral("[ZorlaAPI] stopped")) < log.indexOf(QStringLiteral("[ZorlaAPI] listener cancelled")));
}

void TestProgramApi::managementWritesTheFiles()
{
    ProgramUnderTest program;
    program.configureApi(18302, true, false, false);
    QVERIFY(program.start());

    const HttpResponse created = exchange(18302, request("POST", "/v1/manage/services", {"Content-Type: application/json"},
                                                         json(service(serviceId, "api"))));
    // 201 on create, and the file already holds the record when the response arrives.
    QCOMPARE(created.status, 201);
    QCOMPARE(created.json().value("name").toString(), QStringLiteral("api"));
    QCOMPARE(fileArray(program, "services.json").size(), 1);
    QCOMPARE(fileArray(program, "services.json").first().toObject().value("id").toString(), serviceId);

    // No Content-Type is needed, and a client may wait for 100 Continue.
    Client client(18302);
    const QByteArray body = json(service(serviceId, "renamed"));
    // Only the headers go first; if the server waited for the body before sending 100 Continue,
    // waitReceived would time out.
    client.send("PUT /v1/manage/services/" + serviceId.toUtf8() + " HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n");
    QVERIFY(client.waitReceived("HTTP/1.1 100 Continue\r\n\r\n"));
    client.send(body);
    // The body is sent only after the interim response, and the final status for the PUT is 200.
    QCOMPARE(client.response().status, 200);
    QCOMPARE(fileArray(program, "services.json").first().toObject().value("name").toString(), QStringLiteral("renamed"));

    const HttpResponse list = exchange(18302, request("GET", "/v1/manage/services"));
    QCOMPARE(list.json().value("count").toInt(), 1);

    const HttpResponse deleted = exchange(18302, request("DELETE", "/v1/manage/services/" + serviceId.toUtf8()));
    QCOMPARE(deleted.status, 200);
    // DELETE echoes the removed id, and the file is left holding an empty array.
    QCOMPARE(deleted.json().value("deleted").toString(), serviceId);
    QCOMPARE(fileArray(program, "services.json").size(), 0);
    QCOMPARE(program.stop(), 0);
}

void TestProgramApi::managementErrors_data()
{
    // Each row holds the raw bytes to send and the status, reason phrase and error text expected
    // back.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QString>("error");

    // Same id as the record managementErrors writes before start, so this POST is a duplicate.
    const QByteArray duplicate = json(service(serviceId, "existing"));
    QTest::newRow("409 duplicate") << request("POST", "/v1/manage/services", {}, duplicate) << 409 << QByteArray("Conflict")
                                   << "service with that id already exists";
    QTest::newRow("405 method") << request("PATCH", "/v1/manage/services") << 405 << QByteArray("Method Not Allowed")
                                << "method not allowed";
    // A number where the name should be a string makes the whole payload invalid.
    QTest::newRow("400 payload") << request("POST", "/v1/manage/services", {}, "{\"name\":1}") << 400 << QByteArray("Bad Request")
                                 << "invalid ServiceConfig payload";
    // A fresh id, so the only fault is port 70000, which is above 65535.
    QTest::newRow("400 port range") << request("POST", "/v1/manage/services", {}, json(service(
                                           QStringLiteral("0A1B2C3D-0000-4000-8000-000000000009"), "far", 70000)))
                                    << 400 << QByteArray("Bad Request") << "invalid ServiceConfig payload";
    QTest::newRow("404 unknown") << request("GET", "/v1/nothing") << 404 << QByteArray("Not Found") << "Unknown route: GET /v1/nothing";
    // Bare LF line endings are refused, while a request line without a version is served in
    // healthSwitchesAndPort.
    QTest::newRow("400 LF only") << QByteArray("GET /v1/health HTTP/1.1\n\n") << 400 << QByteArray("Bad Request") << "malformed request";
    QTest::newRow("400 one word") << QByteArray("GET\r\n\r\n") << 400 << QByteArray("Bad Request") << "malformed request";
    QTest::newRow("505 version") << QByteArray("GET /v1/health HTTP/2.0\r\n\r\n") << 505 << QByteArray("HTTP Version Not Supported")
                                 << "HTTP version not supported";
    // Refused with 411 although the chunked body is a valid empty one: the server requires
    // Content-Length.
    QTest::newRow("411 chunked") << QByteArray("POST /v1/manage/services HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
                                 << 411 << QByteArray("Length Required") << "Content-Length required";
    // Only the header declares the size and no body follows, so the 413 comes from the declared
    // length alone.
    QTest::newRow("413 body") << QByteArray("POST /v1/manage/services HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n") << 413
                              << QByteArray("Content Too Large") << "request body too large";
    // One 17000-byte header value is enough to go over the header size the server accepts.
    QTest::newRow("431 header") << "GET /v1/health HTTP/1.1\r\nX: " + QByteArray(17000, 'a') + "\r\n\r\n" << 431
                                << QByteArray("Request Header Fields Too Large") << "request header too large";
}

void TestProgramApi::managementErrors()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QString, error);

    ProgramUnderTest program;
    program.configureApi(18303, true, false, false);
    // The seeded record has to be on disk before start so that the program loads it.
    QFile file(program.configDirectory() + QStringLiteral("/services.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonArray{service(serviceId, "existing")}).toJson());
    file.close();
    QVERIFY(program.start());

    const HttpResponse response = exchange(18303, bytes);
    QCOMPARE(response.status, status);
    QCOMPARE(response.reason, reason);
    QCOMPARE(response.error(), error);
    // Every row fails, and none of them changes the seeded file.
    QCOMPARE(fileArray(program, "services.json").size(), 1);
}

void TestProgramApi::openAPIDocumentListsTheEnabledRoutes()
{
    ProgramUnderTest program;
    program.configureApi(18304, true, true, false);
    QVERIFY(program.start());
    const HttpResponse document = exchange(18304, request("GET", "/v1/openapi.json"));
    QCOMPARE(document.status, 200);
    QStringList paths = document.json().value("paths").toObject().keys();
    // Four fixed paths plus a collection path and an /{id} path for each of the five words: 4 + 10
    // = 14 paths when manage and logs are on.
    QStringList expected{"/v1/health", "/v1/openapi.json", "/v1/logs/{service}", "/v1/logs/{service}/stream"};
    for (const char *word : {"services", "profiles", "commands", "stream-rules", "process-filters"}) {
        expected << QStringLiteral("/v1/manage/") + QLatin1String(word);
        expected << QStringLiteral("/v1/manage/%1/{id}").arg(QLatin1String(word));
    }
    // Both lists are sorted so that only the set of paths is compared, not the order in which they
    // were built.
    paths.sort();
    expected.sort();
    QCOMPARE(paths, expected);
    // The first program is stopped before the second is started.
    QCOMPARE(program.stop(), 0);

    // Only the remote switch: the document lists the two open paths.
    ProgramUnderTest remoteOnly;
    remoteOnly.configureApi(18305, false, false, true);
    QVERIFY(remoteOnly.start());
    paths = exchange(18305, request("GET", "/v1/openapi.json")).json().value("paths").toObject().keys();
    // With manage and logs off, only health and the document itself are listed; the network and
    // remote routes do not appear in it.
    QCOMPARE(paths, (QStringList{"/v1/health", "/v1/openapi.json"}));
}

void TestProgramApi::localNetworkClientsAreGuarded()
{
    ProgramUnderTest program;
    program.configureApi(18306, true, false, true);
    QVERIFY(program.start());
    // A non-loopback address to send from; the rejection log line below shows requests given it
    // arriving from there.
    const QHostAddress other = lanStandIn();
    QVERIFY(!other.isNull());

    const HttpResponse manage = exchange(18306, request("POST", "/v1/manage/services", {}, json(service(serviceId, "x"))), other);
    QCOMPARE(manage.status, 403);
    QCOMPARE(manage.error(), QStringLiteral(
        "This endpoint is loopback-only. Only /v1/remote/*, /v1/network/* and /v1/health are reachable over the LAN."));
    // The expected line stops at the colon because the client's source port changes from run to
    // run.
    QVERIFY(program.waitForLine(QStringLiteral("[ZorlaAPI] rejected non-loopback POST /v1/manage/services from 192.0.2.1:")));
    QCOMPARE(fileArray(program, "services.json").size(), 0);
    // An OPTIONS request from the LAN is refused like the others, so no preflight gets through
    // either.
    QCOMPARE(exchange(18306, request("OPTIONS", "/v1/logs/x"), other).status, 403);
    QCOMPARE(exchange(18306, request("GET", "/v1/health"), other).status, 200);

    const HttpResponse noToken = exchange(18306, request("GET", "/v1/network/path"), other);
    // From the LAN the network routes need a token, and without one the answer is 401, not 403.
    QCOMPARE(noToken.status, 401);
    QCOMPARE(noToken.reason, QByteArray("Unauthorized"));
    QCOMPARE(noToken.error(), QStringLiteral("missing or invalid token"));

    QFile tokenFile(program.configDirectory() + QStringLiteral("/api-token"));
    QVERIFY(tokenFile.open(QIODevice::ReadOnly));
    const QByteArray token = tokenFile.readAll().trimmed();
    // 64 characters after trimming the trailing newline, and mode 0600, so only the owner can read
    // or write the file.
    QCOMPARE(token.size(), 64);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(tokenFile.fileName()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);

    QCOMPARE(exchange(18306, request("GET", "/v1/network/path", {"Authorization: Bearer " + token}), other).status, 200);
    // A token of the right length that is not the issued one is still refused.
    QCOMPARE(exchange(18306, request("GET", "/v1/network/path", {"Authorization: Bearer " + QByteArray(64, '0')}), other).status, 401);
    // Connecting carries passwords: this machine only, token or not.
    QCOMPARE(exchange(18306, request("POST", "/v1/remote/session/connect-direct", {"Authorization: Bearer " + token}), other).status,
             403);
    // Also with a doubled slash, which the routers read as the same route.
    for (const QByteArray &target : {QByteArray("/v1/remote//session/connect-direct"), QByteArray("/v1/remote/session//connect-direct")}) {
        // A complete connect body, so a refusal cannot come from a missing payload.
        const QByteArray body = R"({"host":"127.0.0.1","port":1,"username":"u","password":"p"})";
        const HttpResponse doubled = exchange(18306, request("POST", target, {"Authorization: Bearer " + token}, body), other);
        QCOMPARE(doubled.status, 403);
        QCOMPARE(doubled.error(), QStringLiteral("This endpoint is loopback-only."));
    }

    // This machine's own clients need no token.
    QCOMPARE(exchange(18306, request("GET", "/v1/network/path")).status, 200);
    QCOMPARE(exchange(18306, request("GET", "/v1/manage/services")).status, 200);
}

void TestProgramApi::browserRequestsAreRefused()
{
    ProgramUnderTest program;
    program.configureApi(18307, true, false, false);
    // One allowed origin; every other origin is foreign.
    program.setSetting(Preferences::apiAllowedOrigins, {QStringLiteral("http://localhost:5173")});
    QVERIFY(program.start());

    // The foreign Origin is refused before anything is written, as the check of services.json then
    // shows.
    const HttpResponse foreign = exchange(18307, request("POST", "/v1/manage/services", {"Origin: https://evil.example"},
                                                         json(service(serviceId, "x"))));
    QCOMPARE(foreign.status, 403);
    QCOMPARE(foreign.error(), QStringLiteral("cross-origin requests are not allowed"));
    QCOMPARE(fileArray(program, "services.json").size(), 0);

    // A Host naming another host is refused even with no Origin header.
    const HttpResponse rebound = exchange(18307, request("GET", "/v1/manage/services", {"Host: evil.example:18307"}));
    QCOMPARE(rebound.status, 403);
    QCOMPARE(rebound.error(), QStringLiteral("invalid Host header"));

    const HttpResponse allowed = exchange(18307, request("GET", "/v1/manage/services", {"Origin: http://localhost:5173"}));
    QCOMPARE(allowed.status, 200);
    // The allowed origin is echoed back, and Vary tells caches that the answer depends on Origin.
    QCOMPARE(allowed.headers.value("access-control-allow-origin"), QByteArray("http://localhost:5173"));
    QCOMPARE(allowed.headers.value("vary"), QByteArray("Origin"));
    // A request without an Origin header gets no CORS header.
    QVERIFY(!exchange(18307, request("GET", "/v1/health")).hasHeader("access-control-allow-origin"));
}

void TestProgramApi::loopbackClientsOfOtherUsersAreRefused_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("IPv4") << "127.0.0.1";
    QTest::newRow("IPv6") << "::1";
}

void TestProgramApi::loopbackClientsOfOtherUsersAreRefused()
{
    QFETCH(QString, host);
    // Switching to another account's uid needs real root.
    if (!TestPrivileges::isRealRoot())
        QSKIP("needs root to run a client as another user");
    ProgramUnderTest program;
    program.configureApi(18309, true, true, true);
    QVERIFY(program.start());

    // A client program of another account (nobody) on this machine.
    QProcess client;
    // setpriv drops to uid and gid 65534 with no extra groups; bash opens the TCP connection on fd
    // 3, sends a request line with no headers, and cat copies the answer to standard output.
    client.start(QStringLiteral("setpriv"),
                 {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                  QStringLiteral("bash"), QStringLiteral("-c"),
                  QStringLiteral("exec 3<>/dev/tcp/%1/18309 && printf 'GET /v1/manage/services HTTP/1.1\\r\\n\\r\\n' >&3 && cat <&3")
                      .arg(host)});
    QVERIFY(client.waitForFinished(10000));
    const HttpResponse refused = parseResponse(client.readAllStandardOutput());
    QCOMPARE(refused.status, 403);
    // The body is compared byte for byte, including its indented JSON layout.
    QCOMPARE(refused.body, QByteArray("{\n    \"error\": \"connection from another user refused\"\n}\n"));

    // This user's own clients notice nothing.
    Client own(18309, {}, QHostAddress(host));
    own.send(request("GET", "/v1/manage/services"));
    QCOMPARE(own.response().status, 200);
}

void TestProgramApi::portInUseIsReportedOnce()
{
    QTcpServer blocker;
    // Taken on every interface before the program starts, so the program's listener cannot bind
    // the port.
    QVERIFY(blocker.listen(QHostAddress::Any, 18308));
    ProgramUnderTest program;
    program.configureApi(18308, false, true, false);
    // start returns once the waiting warning shows; waiting does not keep the program from
    // quitting with 0.
    QVERIFY(program.start(QStringLiteral("[ZorlaAPI] ⚠️ waiting (port may be in use): ")));
    // Retrying until the port is free is tested with a short interval in-process.
    QCOMPARE(program.stop(), 0);
}

namespace {

// How long the process's main thread has run or waited for a processor to
// run, in milliseconds: a thread that spins wants the processor all the
// time, however busy the machine is.
qint64 mainThreadDemandMs(qint64 pid)
{
    // The first two schedstat fields are nanoseconds spent on a processor and waiting in the run
    // queue; for example, 2,500,000,000 + 500,000,000 gives 3000 ms.
    QFile file(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        if (fields.size() >= 2)
            return (fields.at(0).toLongLong() + fields.at(1).toLongLong()) / 1'000'000;
    }
    // Without scheduler statistics: the processor time it used.
    QFile stat(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Everything up to the last ')' is skipped because the command name may hold spaces; after
    // that, field 0 is the state, and fields 11 and 12 are user and system time in clock ticks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Ticks are turned into ms: 150 + 50 ticks at 100 ticks per second give 2000 ms.
    return (fields.value(11).toLongLong() + fields.value(12).toLongLong()) * 1000 / ::sysconf(_SC_CLK_TCK);
}

int openDescriptors(qint64 pid)
{
    // QDir::System is needed because links to sockets and pipes point to no file and would
    // otherwise not be counted.
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::Files | QDir::System).size());
}

// What each open descriptor is, to name the ones a failure is about.
QString descriptorTargets(qint64 pid)
{
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    QStringList targets;
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files | QDir::System))
        targets.append(entry.fileName() + QLatin1String(" → ") + entry.symLinkTarget());
    return targets.join(QLatin1Char('\n'));
}

// A client connected to the loopback port that never sends; -1 when refused.
int idleClient(quint16 port)
{
    // SOCK_CLOEXEC keeps these sockets out of any process the test starts later.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // If socket() itself failed, client is already -1 and is returned as it is.
    if (client >= 0 && ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(client);
        return -1;
    }
    return client;
}

} // namespace

// Many idle clients against a low descriptor limit: the program keeps
// descriptors for itself, the owner's request is answered soon, the
// listener does not spin, and the program neither aborts nor loses its quit.
void TestProgramApi::runningOutOfDescriptorsNeitherSpinsNorShutsTheOwnerOut()
{
    ProgramUnderTest program;
    program.configureApi(18309, true, true, false);
    QVERIFY(program.start());
    const qint64 pid = program.processId();
    QVERIFY(pid > 0);
    // A first answer shows the listener is up before the descriptors are counted.
    QCOMPARE(exchange(18309, request("GET", "/v1/health")).status, 200);
    // Room for a few connections above what the program holds now.
    const int open = openDescriptors(pid);
    QVERIFY(open > 0);
    // Both the soft and the hard limit are set to the current count plus 24; with 40 open, the
    // limit becomes 64.
    const rlimit tight {rlim_t(open + 24), rlim_t(open + 24)};
    QVERIFY2(::prlimit(pid_t(pid), RLIMIT_NOFILE, &tight, nullptr) == 0, std::strerror(errno));

    std::vector<int> clients;
    // The guard closes every client when the test leaves, including early exits from a failed
    // QVERIFY.
    const auto closeClients = qScopeGuard([&clients] {
        for (int client : clients)
            ::close(client);
    });
    // 120 clients, far more than the 24 spare descriptors; each has to connect, and the test stops
    // at the first refusal.
    for (int i = 0; i < 120; ++i) {
        const int client = idleClient(18309);
        QVERIFY(client >= 0);
        clients.push_back(client);
    }
    QTest::qWait(1000);

    // The listener waits for clients rather than trying in a loop.
    const qint64 before = mainThreadDemandMs(pid);
    QVERIFY(before >= 0);
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(3000);
    const qint64 demanded = mainThreadDemandMs(pid) - before;
    // Demand must stay under half the window: with 3000 ms of wall time, below 1500 ms.
    QVERIFY2(demanded < wall.elapsed() / 2, qPrintable(QStringLiteral("the main thread wanted %1 ms of %2 ms")
                                                          .arg(demanded)
                                                          .arg(wall.elapsed())));

    // The owner, behind all of them in the kernel's queue, is answered soon.
    QElapsedTimer answered;
    answered.start();
    const HttpResponse health = exchange(18309, request("GET", "/v1/health"));
    QCOMPARE(health.status, 200);
    // The owner's request, queued behind every idle client, must be answered within 8 s.
    QVERIFY2(answered.elapsed() < 8000, qPrintable(QString::number(answered.elapsed())));
    // The idle clients stay connected, so a server that took the reserve
    // would keep it; what other parts open for a moment (a look at /proc,
    // the owner's closing connection) is given back.
    QTRY_VERIFY2_WITH_TIMEOUT(openDescriptors(pid) <= open + 24 - ZorlaAPIServer::descriptorReserve,
                              qPrintable(descriptorTargets(pid)), 15000);

    // Said once, and the program can still save and quit while they wait.
    const QString log = program.standardError();
    // The warning appears exactly once, however many accepts ran short.
    QCOMPARE(log.count(QStringLiteral("[ZorlaAPI] ⚠️ few descriptors left")), 1);
    // The quit still ends with 0 while the 120 clients are connected, since the guard closes them
    // only after this.
    QCOMPARE(program.stop(), 0);
    // On failure only the last 2000 characters of the log are shown.
    QVERIFY2(!program.standardError().contains(QStringLiteral("GLib-ERROR")), qPrintable(program.standardError().right(2000)));
}

ZORLA_TEST(TestProgramApi)
#include "tst_ProgramApi.moc"
