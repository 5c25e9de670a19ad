/*
 * Exercises the SSH side against a local sshd run by SshTestServer. It covers destination checks
 * and remote-path quoting in SshCommandLine, starting, stopping and PID lookup in SSHService,
 * last-line reads and followed tails in LogStreamService and RemoteLogTail, and the quit sweep of
 * ServiceSupervisor. Most tests that need sshd first pass through ZORLA_REQUIRE_SSHD. Callback
 * APIs are turned into plain values by await, which spins the event loop for up to waitMs. Tests
 * against hosts that answer endlessly or never end by waiting for runningSshClients() to fall to
 * zero, so no ssh child of the test process may outlive the call.
 */
#include "common/FdCapture.h"
#include "common/LeftProcesses.h"
#include "common/SshTestServer.h"
#include "common/TestMain.h"
#include "l10n/TextLookup.h"
#include "platform/SshCommandLine.h"
#include "platform/ToolProcess.h"
#include "runtime/HttpTestServer.h"
#include "runtime/LogStreamService.h"
#include "runtime/PortKiller.h"
#include "runtime/RemoteLogTail.h"
#include "runtime/RuntimeFixtures.h"
#include "runtime/RuntimeTexts.h"
#include "runtime/SSHService.h"
#include "runtime/ServiceSupervisor.h"
#include "state/DazivState.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace RuntimeFixtures;

namespace {

// Bound of every wait on the test's sshd, which a busy machine slows.
constexpr int waitMs = 120000;

ServiceConfig remoteService(const SshTestServer &server, qint64 port)
{
    ServiceConfig config;
    config.id = QUuid::createUuid();
    config.name = QStringLiteral("api");
    config.type = ServiceType::remote;
    config.sshHost = QStringLiteral("127.0.0.1");
    config.sshUser = QStringLiteral("root");
    config.sshKeyPath = server.keyPath();
    config.port = port;
    return config;
}

// Passes call a completion that stores the answer, then waits up to waitMs for it. Without an
// answer it logs a warning and returns a default-constructed T, so the caller's next check fails
// instead of the test hanging.
template <typename T>
T await(std::function<void(std::function<void(const T &)>)> call)
{
    std::optional<T> result;
    call([&](const T &value) { result = value; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, waitMs))
        qWarning("no answer");
    return result.value_or(T());
}

// Returns -1 when there is no error, which never equals a kind. A check that expects a failure
// therefore fails on a success.
int kindOf(const SSHService::StartResult &result)
{
    return result.error ? int(result.error->kind) : -1;
}

QByteArray describe(const SSHService::StartResult &result)
{
    return result.error ? result.error->description().toUtf8() : QByteArrayLiteral("no error");
}

// The ssh clients this test runs now (the sharing masters they leave
// behind are not its children).
int runningSshClients()
{
    // Reads /proc/<pid>/stat. The command name lies between the first '(' and the last ')',
    // because a name may itself hold parentheses. After ") " come the state and then the parent
    // pid.
    int count = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // Entries that are not pids are skipped, and so are processes that ended between the
        // listing and the open.
        if (!entry.front().isDigit() || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QByteArray name = line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1);
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // Counts ssh processes that are not zombies and whose parent is this test. The bool adds 0
        // or 1.
        count += name == "ssh" && fields.value(0) != "Z" && fields.value(1).toInt() == ::getpid();
    }
    return count;
}

// A host that answers every command with `script` in place of the command
// (an endless answer, or none), and a service on it with a log to read.
struct HostileHost
{
    // Record mode keeps the commands the host received, which tests read through
    // server.commands().
    explicit HostileHost(const QByteArray &script)
        : server(SshTestServer::Commands::record)
    {
        server.setAnswer(script);
    }

    // Port 0 suits tests that only read logs. PID lookups pass a real port number.
    ServiceConfig service(qint64 port = 0) const
    {
        ServiceConfig config = remoteService(server, port);
        config.logFilePath = QStringLiteral("/var/log/app.log");
        return config;
    }

    SshTestServer server;
};

} // namespace

class TestSshRemote : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void unusableDestinationsAreRefused_data();
    void unusableDestinationsAreRefused();
    void remotePathsAreQuoted_data();
    void remotePathsAreQuoted();
    void remoteCommandsTakeAPathThatLooksLikeAnOption();
    void reconnectPausesGrow();
    void startFindsTheListenerAndStopSparesClients();
    void startWithHealthCheckAndFailures();
    void remoteTailFollowsAndReconnects();
    void refusingHostIsRetriedWithGrowingPauses();
    void lastLinesOfAHostileHostAreBounded_data();
    void lastLinesOfAHostileHostAreBounded();
    void aReplacedReadOfLastLinesIsEnded();
    void commandsOfAHostileHostAreBounded_data();
    void commandsOfAHostileHostAreBounded();
    void aHostsCommandsEndWithItsServer();
    void controlSocketsAreRemovedOnlyWhenSockets();
    void quitStopsRemoteServicesTogetherWithinItsLimit();
};

// Each row gives a host and optional user and whether SshCommandLine should accept them as a
// destination.
void TestSshRemote::unusableDestinationsAreRefused_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("usable");
    QTest::newRow("plain") << "example.org" << "deploy" << true;
    // A host starting with '-' would be taken by ssh as an option, so it is refused.
    QTest::newRow("option as host") << "-oProxyCommand=touch x" << "" << false;
    QTest::newRow("blank in host") << "a b" << "" << false;
    QTest::newRow("control in user") << "h" << "me\nyou" << false;
    QTest::newRow("option as user") << "h" << "-l" << false;
    QTest::newRow("empty host") << "" << "" << false;
    // A service's host comes from services.json or a settings pane.
    QTest::newRow("shell text in host") << "build;touch x" << "" << false;
    QTest::newRow("substitution in host") << "$(touch x)" << "" << false;
    QTest::newRow("backticks in host") << "`id`.example" << "" << false;
    // A link-local IPv6 address with an interface name is accepted. The row after it shows the
    // interface part is checked too.
    QTest::newRow("IPv6 with interface") << "fe80::1%eth0" << "deploy" << true;
    QTest::newRow("IPv6 with shell text as interface") << "fe80::1%$(touch x)" << "" << false;
}

void TestSshRemote::unusableDestinationsAreRefused()
{
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(bool, usable);
    // An empty user column means no user is passed at all.
    const std::optional<QString> target =
        SshCommandLine::destination(host, user.isEmpty() ? std::nullopt : std::optional<QString>(user));
    QCOMPARE(target.has_value(), usable);

    // Nothing runs for a refused destination; the failure says why.
    SSHService ssh(SSHService::Options{QStringLiteral("/bin/false")});
    // Runs "true" with a 1000 ms limit and no further options.
    const auto result = await<SSHService::RunResult>([&](auto done) { ssh.run(host, user.isEmpty() ? std::nullopt : std::optional<QString>(user), {}, "true", 1000, done); });
    QVERIFY(result.error.has_value());
    if (!usable)
        QVERIFY(result.error->output.contains(QLatin1String("not usable")));
}

void TestSshRemote::remotePathsAreQuoted_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("quoted");
    // A leading "~/" stays outside the quotes so the remote shell still expands it. The rest is
    // single-quoted.
    QTest::newRow("home") << "~/logs/app.log" << "~/'logs/app.log'";
    QTest::newRow("absolute with blank") << "/var/log/my app.log" << "'/var/log/my app.log'";
    // An embedded quote becomes '\'' (close, escaped quote, reopen), and "$(id)" stays literal
    // inside the quotes.
    QTest::newRow("quote and substitution") << "/tmp/it's $(id).log" << "'/tmp/it'\\''s $(id).log'";
}

void TestSshRemote::remotePathsAreQuoted()
{
    QFETCH(QString, path);
    QFETCH(QString, quoted);
    QCOMPARE(SshCommandLine::quotedRemotePath(path), quoted);
}

void TestSshRemote::remoteCommandsTakeAPathThatLooksLikeAnOption()
{
    // The commands the host runs, run here by a shell in the folder a
    // relative path names.
    QTemporaryDir dir;
    {
        // The file name looks like tail's "-n5" option, so a command that passes it plainly would
        // misread it.
        QFile file(dir.filePath("-n5.log"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("one\ntwo\n");
    }
    ServiceConfig config;
    config.sshHost = QStringLiteral("127.0.0.1");
    config.logFilePath = QStringLiteral("-n5.log");

    QProcess last;
    last.setWorkingDirectory(dir.path());
    // The command asks for one last line and must print "two", which proves the name was read as a
    // file.
    last.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), LogStreamService::lastLinesCommand(*config.logFilePath, 1)});
    QVERIFY(last.waitForFinished(30000));
    QCOMPARE(last.readAllStandardOutput(), QByteArray("two\n"));

    QProcess follow;
    follow.setWorkingDirectory(dir.path());
    // The last element of the ssh arguments is the command the host runs, so it is run here by a
    // local shell.
    follow.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), RemoteLogTail::arguments(config).constLast()});
    QVERIFY(follow.waitForStarted(30000));
    // Lines are appended until one shows up or the process ends, since following may start a
    // little after launch.
    QVERIFY(QTest::qWaitFor([&] {
        QFile file(dir.filePath("-n5.log"));
        file.open(QIODevice::Append);
        file.write("fresh\n");
        file.close();
        return follow.readAllStandardOutput().contains("fresh") || follow.state() == QProcess::NotRunning;
    }, 15000));
    // Still running means the command follows the file instead of printing and exiting.
    QCOMPARE(follow.state(), QProcess::Running);
    follow.kill();
    follow.waitForFinished(5000);
}

void TestSshRemote::reconnectPausesGrow()
{
    // Attempts 0 to 3 pause 2, 5, 10 and 20 s, and attempt 4 and later all pause 30 s.
    QCOMPARE((QList<int>{RemoteLogTail::pauseSeconds(0), RemoteLogTail::pauseSeconds(1), RemoteLogTail::pauseSeconds(2),
                         RemoteLogTail::pauseSeconds(3), RemoteLogTail::pauseSeconds(4), RemoteLogTail::pauseSeconds(9)}),
             (QList<int>{2, 5, 10, 20, 30, 30}));
}

void TestSshRemote::startFindsTheListenerAndStopSparesClients()
{
    SshTestServer server;
    ZORLA_REQUIRE_SSHD(server);
    // Polled until the listener shows however long a busy machine takes.
    SSHService ssh(SSHService::Options{server.sshProgram(), 200, 300});
    const quint16 port = SshTestServer::freePort();
    ServiceConfig config = remoteService(server, port);
    // The listener opens its port a second after the launch; the quotes in
    // the command reach the remote shell unchanged.
    config.startCommand = QStringLiteral("'%1' sleep:1000 listen:%2 'say:it is up' hold").arg(helper()).arg(port);
    const auto started = await<SSHService::StartResult>([&](auto done) { ssh.start(config, done); });
    QVERIFY2(!started.error, describe(started).constData());
    QVERIFY(started.pid && *started.pid > 1);
    PortScannerService scanner;
    // The only listener on the port is the process the start reported.
    QCOMPARE(listenersOf(scanner, port), QList<qint32>{*started.pid});

    // A local client connects to the listener and holds its connection open.
    auto client = startHelperUntil({QStringLiteral("connect:%1").arg(port), QStringLiteral("say:connected"), QStringLiteral("hold")},
                                   "connected");
    const auto stopped = await<std::optional<SSHError>>([&](auto done) { ssh.stop(config, done); });
    QVERIFY(!stopped);
    QVERIFY(listenersOf(scanner, port).isEmpty());
    // The stop removed the listener but not the process that was merely connected to it.
    QVERIFY(client->isRunning());
    endChild(client.get());

    // After the stop, no process is found on the port.
    const auto lookup = await<std::optional<qint32>>([&](auto done) {
        ssh.remotePID(config, [done](std::optional<qint32> pid, const std::optional<SSHError> &) { done(pid); });
    });
    QVERIFY(!lookup);
}

void TestSshRemote::startWithHealthCheckAndFailures()
{
    SshTestServer server;
    ZORLA_REQUIRE_SSHD(server);
    // Few attempts where the answer can only be a failure; many where it
    // should succeed, so a slow probe is not mistaken for a failing one.
    SSHService::Options options{server.sshProgram(), 100, 3};
    // ssh is built while healthAttempts is 2, and patient after it is raised to 100.
    options.healthAttempts = 2;
    options.healthPauseMs = 50;
    SSHService ssh(options);
    options.healthAttempts = 100;
    SSHService patient(options);
    HttpTestServer http(200);
    ServiceConfig config = remoteService(server, SshTestServer::freePort());
    // "true" exits at once and nothing listens, so readiness can only come from the health URL
    // answering 200.
    config.startCommand = QStringLiteral("true");
    config.readinessMode = ReadinessMode::healthCheck;
    config.healthCheckURL = http.url();
    const auto healthy = await<SSHService::StartResult>([&](auto done) { patient.start(config, done); });
    QVERIFY2(!healthy.error, describe(healthy).constData());
    // A start in health-check mode reports no pid.
    QVERIFY(!healthy.pid);

    // With every health answer 503, the two attempts run out and the start fails as
    // healthCheckTimeout.
    http.setStatus(503);
    auto failed = await<SSHService::StartResult>([&](auto done) { ssh.start(config, done); });
    QVERIFY2(kindOf(failed) == int(SSHError::Kind::healthCheckTimeout), describe(failed).constData());

    // In pidOnPort mode nothing listens on the port, so the start fails as noPID.
    config.readinessMode = ReadinessMode::pidOnPort;
    failed = await<SSHService::StartResult>([&](auto done) { ssh.start(config, done); });
    QVERIFY2(kindOf(failed) == int(SSHError::Kind::noPID), describe(failed).constData());

    // A refused login: ssh's own status and its error text.
    config.sshUser = QStringLiteral("no-such-user");
    failed = await<SSHService::StartResult>([&](auto done) { ssh.start(config, done); });
    QVERIFY(failed.error);
    // 255 is the status ssh itself exits with when the connection or login fails.
    QCOMPARE(failed.error->code, 255);
    QVERIFY(!failed.error->output.isEmpty());

    // Without a host the start fails as noHost before any ssh runs.
    config.sshHost.reset();
    failed = await<SSHService::StartResult>([&](auto done) { ssh.start(config, done); });
    QVERIFY2(kindOf(failed) == int(SSHError::Kind::noHost), describe(failed).constData());
}

void TestSshRemote::remoteTailFollowsAndReconnects()
{
    SshTestServer server;
    ZORLA_REQUIRE_SSHD(server);
    QTemporaryDir dir;
    // The blank in the name has to survive quoting on its way to the host's tail.
    const QString path = dir.filePath("remote app.log");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("one\ntwo\nthree\n");
    }
    ServiceConfig config = remoteService(server, 0);
    config.logFilePath = path;
    LogStreamService logs(server.sshProgram());
    logs.setRemoteTimings({50, 10000});

    QObject context;
    // The two last lines are read over ssh. The context object scopes the callback.
    const QStringList last = await<QStringList>([&](auto done) { logs.readRemoteLastLines(config, 2, &context, done); });
    QCOMPARE(last, (QStringList{"two", "three"}));

    QStringList lines, statuses;
    const QUuid id = QUuid::createUuid();
    logs.startRemoteTail(id, config, [&](const QString &l) { lines.append(l); }, [&](const QString &s) { statuses.append(s); });
    QVERIFY(logs.isTailing(id));
    // tail -F needs a moment before it watches; keep writing until a line comes.
    QVERIFY(QTest::qWaitFor([&] {
        QFile file(path);
        file.open(QIODevice::Append);
        file.write("fresh\n");
        file.close();
        return !lines.isEmpty();
    }, waitMs));
    // Following starts at the end of the file, so "three", which was already read, is not
    // delivered again.
    QVERIFY(lines.startsWith("fresh"));
    QVERIFY(!lines.contains("three"));

    // A dropped connection is reported and made again.
    // The remote tail is the only process holding the file open.
    QProcess holders;
    // lsof -t prints only pids, one per line, of the processes that hold the file open.
    holders.start(QStringLiteral("lsof"), {QStringLiteral("-t"), path});
    QVERIFY(holders.waitForFinished(waitMs));
    const QList<QByteArray> pids = holders.readAllStandardOutput().trimmed().split('\n');
    QVERIFY(!pids.isEmpty());
    for (const QByteArray &pid : pids)
        QCOMPARE(::kill(pid.toInt(), SIGTERM), 0);
    QVERIFY(QTest::qWaitFor([&] { return !statuses.isEmpty(); }, waitMs));
    // The first status announces a 2 s pause on attempt 1, which is pauseSeconds(0).
    QCOMPARE(statuses.first(), RuntimeTexts::logStreamReconnecting(2, 1));
    lines.clear();
    QVERIFY(QTest::qWaitFor([&] {
        QFile file(path);
        file.open(QIODevice::Append);
        file.write("after\n");
        file.close();
        return !lines.isEmpty();
    }, waitMs));
    // Once lines flow again, the last status reports the reconnection.
    QCOMPARE(statuses.last(), RuntimeTexts::logStreamReconnected());

    logs.stopTailing(id);
    QVERIFY(!logs.isTailing(id));
    // After stopTailing, no further status arrives within half a second.
    const qsizetype before = statuses.size();
    QTest::qWait(500);
    QCOMPARE(statuses.size(), before);
}

void TestSshRemote::refusingHostIsRetriedWithGrowingPauses()
{
    SshTestServer server;
    ZORLA_REQUIRE_SSHD(server);
    ServiceConfig config = remoteService(server, 0);
    // The host's own key is not authorised for login, so every attempt is refused.
    config.sshKeyPath = server.folder() + QStringLiteral("/host_key"); // not authorised
    config.logFilePath = QStringLiteral("/tmp/none.log");
    QStringList statuses;
    RemoteLogTail tail(server.sshProgram(), config, [](const QString &) {}, [&](const QString &s) { statuses.append(s); },
                       RemoteLogTail::Timings{20, 3600000}); // a refused login is never taken for a stable one
    QVERIFY(tail.start());
    QVERIFY(QTest::qWaitFor([&] { return statuses.size() >= 4; }, waitMs));
    // Attempts 1 to 4 pause 2, 5, 10 and 20 s, following pauseSeconds.
    QCOMPARE(statuses.mid(0, 4), (QStringList{RuntimeTexts::logStreamReconnecting(2, 1), RuntimeTexts::logStreamReconnecting(5, 2),
                                              RuntimeTexts::logStreamReconnecting(10, 3), RuntimeTexts::logStreamReconnecting(20, 4)}));
    QVERIFY(!statuses.contains(RuntimeTexts::logStreamReconnected()));

    config.logFilePath = QString();
    // A service without a log path cannot start a tail.
    RemoteLogTail empty(server.sshProgram(), config, [](const QString &) {}, [](const QString &) {});
    QVERIFY(!empty.start());
}

void TestSshRemote::lastLinesOfAHostileHostAreBounded_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<QString>("reason");
    // The output bound is derived from the number of lines asked for, here 30.
    const QString outputBound = QStringLiteral("the host wrote more than %1 bytes to standard output").arg(LogStreamService::lastLinesByteLimit(30));
    // A busy machine may take seconds to log in: only the silent host meets
    // a short limit.
    QTest::newRow("endless lines") << QByteArray("exec yes 'a line of the log'") << waitMs << outputBound;
    // cat /dev/zero writes bytes with no newline, so the bound must hold within a single line.
    QTest::newRow("one endless line") << QByteArray("exec cat /dev/zero") << waitMs << outputBound;
    QTest::newRow("endless error output") << QByteArray("exec yes 'a warning' >&2") << waitMs
                                          << QStringLiteral("the host wrote more than %1 bytes to standard error").arg(ToolProcess::defaultErrorLimit);
    // Only this row uses a 2000 ms limit, and its reason names 2 s.
    QTest::newRow("no answer") << QByteArray("exec sleep 600") << 2000 << QStringLiteral("no answer within 2 s");
}

// The last lines of a log on a host that answers without end, or never:
// the read ends at its bound or time limit, gives no lines and says why,
// and no ssh is left running.
void TestSshRemote::lastLinesOfAHostileHostAreBounded()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, limitMs);
    QFETCH(QString, reason);
    const HostileHost host(answer);
    ZORLA_REQUIRE_SSHD(host.server);
    const ServiceConfig config = host.service();
    LogStreamService logs(host.server.sshProgram());
    logs.setLastLinesTimeLimit(std::chrono::milliseconds(limitMs));
    QObject context;
    // Captures standard error while the read runs, so the service's log line can be checked.
    FdCapture err(STDERR_FILENO);
    const QStringList last = await<QStringList>([&](auto done) { logs.readRemoteLastLines(config, 30, &context, done); });
    const QString logged = err.text();
    QCOMPARE(last, QStringList());
    QVERIFY2(logged.contains(QStringLiteral("[LogStream] Last lines not read service=api reason=") + reason), qPrintable(logged));
    QTRY_COMPARE_WITH_TIMEOUT(runningSshClients(), 0, waitMs);
}

// Each edit of a service reads its last lines anew: the read it replaces
// is ended at once, and so is the last one when the service goes.
void TestSshRemote::aReplacedReadOfLastLinesIsEnded()
{
    const HostileHost host("exec sleep 600");
    ZORLA_REQUIRE_SSHD(host.server);
    ServiceConfig config = host.service();
    LogStreamService logs(host.server.sshProgram());
    QObject context;
    int answers = 0;
    // Each edit changes the path and starts a new read. Exactly one ssh may run after each edit,
    // so the read it replaces was ended.
    for (int edit = 0; edit < 3; ++edit) {
        config.logFilePath = QStringLiteral("/var/log/app-%1.log").arg(edit);
        logs.readRemoteLastLines(config, 30, &context, [&](const QStringList &) { ++answers; });
        // The host has received this edit's command before the ssh count is checked.
        QVERIFY(QTest::qWaitFor([&] { return host.server.commands().size() == edit + 1; }, waitMs));
        QTRY_COMPARE_WITH_TIMEOUT(runningSshClients(), 1, waitMs);
    }
    // Stopping the service's tail also ends its pending last-lines read.
    logs.stopTailing(config.id);
    QTRY_COMPARE_WITH_TIMEOUT(runningSshClients(), 0, waitMs);
    // Reads that were ended never call back.
    QCOMPARE(answers, 0);
}

void TestSshRemote::commandsOfAHostileHostAreBounded_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("limitMs");
    // The bound is the default answerLimitBytes, so the reason text follows that setting.
    QTest::newRow("endless answer") << QByteArray("exec yes 4242")
                                    << QStringLiteral("more than %1 bytes to standard output").arg(SSHService::Options().answerLimitBytes)
                                    << waitMs;
    QTest::newRow("no answer") << QByteArray("exec sleep 600") << QStringLiteral("no answer within 2 s") << 2000;
}

// The lookups of a start on a host that answers without end, or never: each
// fails within its bound and ends its ssh.
void TestSshRemote::commandsOfAHostileHostAreBounded()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, reason);
    const HostileHost host(answer);
    ZORLA_REQUIRE_SSHD(host.server);
    SSHService::Options options;
    options.program = host.server.sshProgram();
    QFETCH(int, limitMs);
    options.lookupLimitMs = limitMs;
    SSHService ssh(options);
    // Port 8080 gives remotePID something to look up.
    const ServiceConfig config = host.service(8080);
    std::optional<SSHError> failure;
    const auto pid = await<std::optional<qint32>>([&](auto done) {
        ssh.remotePID(config, [&failure, done](std::optional<qint32> found, const std::optional<SSHError> &error) {
            failure = error;
            done(found);
        });
    });
    QVERIFY(!pid);
    QVERIFY(failure);
    // The failure's output names the bound or the time limit that ended the lookup.
    QVERIFY2(failure->output.contains(reason), qPrintable(failure->description()));
    QTRY_COMPARE_WITH_TIMEOUT(runningSshClients(), 0, waitMs);
}

// A host's command that never answers runs on after its ssh was ended, as
// sshd leaves it; it ends with the test's server, so no test leaves it
// running on the machine.
void TestSshRemote::aHostsCommandsEndWithItsServer()
{
    QByteArray sessionHome;
    {
        const HostileHost host("exec sleep 600");
        ZORLA_REQUIRE_SSHD(host.server);
        // Every session's home, and so a mark of its processes.
        sessionHome = "HOME=" + QFile::encodeName(host.server.folder()) + "/home";
        SSHService::Options options;
        options.program = host.server.sshProgram();
        options.lookupLimitMs = 2000;
        SSHService ssh(options);
        const ServiceConfig config = host.service(8080);
        const auto pid = await<std::optional<qint32>>([&](auto done) {
            ssh.remotePID(config, [done](std::optional<qint32> found, const std::optional<SSHError> &) { done(found); });
        });
        QVERIFY(!pid);
        QTRY_COMPARE_WITH_TIMEOUT(runningSshClients(), 0, waitMs);
        // After ssh has ended, the host's sleep still runs.
        QTRY_VERIFY_WITH_TIMEOUT(!LeftProcesses::withEnvironment(sessionHome).isEmpty(), waitMs);
    }
    // The server was destroyed at the end of the block, so no marked process remains.
    QCOMPARE(LeftProcesses::withEnvironment(sessionHome), QList<qint32>());
}

void TestSshRemote::controlSocketsAreRemovedOnlyWhenSockets()
{
    QTemporaryDir home;
    QLocalServer socket;
    // Listening on this path creates a Unix socket there.
    QVERIFY(socket.listen(home.filePath(".zorla-ssh-cm-root@h:22")));
    QFile plain(home.filePath(".zorla-ssh-cm-not-a-socket"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The link points at the socket but is not a socket itself.
    QVERIFY(QFile::link(home.filePath(".zorla-ssh-cm-root@h:22"), home.filePath(".zorla-ssh-cm-link")));
    // Only the real socket is removed. The plain file stays, and so does the link, which is not
    // followed.
    QCOMPARE(SSHService::removeStaleControlSockets(home.path()), 1);
    QVERIFY(!QFile::exists(home.filePath(".zorla-ssh-cm-root@h:22")));
    QVERIFY(QFile::exists(home.filePath(".zorla-ssh-cm-not-a-socket")));
    QVERIFY(QFileInfo(home.filePath(".zorla-ssh-cm-link")).isSymLink());
    QVERIFY(!SSHService::sshHomeFolder().isEmpty());
}

// Two services on a host that stopped answering: the quit's sweep stops
// them side by side, gives up on both within its one limit and names them.
void TestSshRemote::quitStopsRemoteServicesTogetherWithinItsLimit()
{
    const HostileHost host("exec sleep 600");
    ZORLA_REQUIRE_SSHD(host.server);
    SSHService::Options options;
    options.program = host.server.sshProgram();
    // The per-stop limit of 30 s exceeds the whole test's 25 s bound. The 5000 ms quit limit
    // therefore ends the sweep.
    options.stopLimitMs = 30000;
    SSHService ssh(options);
    DazivState state;
    ServiceConfig first = host.service(8080);
    first.name = QStringLiteral("api");
    ServiceConfig second = host.service(8081);
    second.name = QStringLiteral("worker");
    second.id = QUuid::createUuid();
    state.config().services().assign({first, second});
    PortScannerService scanner;
    PortKiller killer(&scanner);
    // Two of the parts are left null.
    ServiceSupervisor::Parts parts{&state, nullptr, &scanner, &killer, &ssh, nullptr};
    parts.quitRemoteLimitMs = 5000;
    ServiceSupervisor supervisor(parts);

    QElapsedTimer clock;
    clock.start();
    const QStringList notStopped = await<QStringList>(
        [&](auto done) { supervisor.stopAllServicesAndWait({first.id, second.id}, done); });
    // Two 30 s stops run one after the other would take a full minute. Finishing under 25 s shows
    // the stops ran side by side under the quit's single limit.
    QVERIFY2(clock.elapsed() < 25000, qPrintable(QString::number(clock.elapsed())));
    // Services that were not stopped are named in the order they were given.
    QCOMPARE(notStopped, QStringList({QStringLiteral("api"), QStringLiteral("worker")}));
    QTRY_COMPARE_WITH_TIMEOUT(runningSshClients(), 0, waitMs);
}

ZORLA_TEST(TestSshRemote)
#include "tst_SshRemote.moc"
