#include "common/FdCapture.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/ProcessInfo.h"
#include "runtime/ManagerFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <unistd.h>

using namespace RuntimeFixtures;

// A start command that hands its work to a server of its own session and
// ends (a daemon started with setsid, a terminal multiplexer's pane): once
// the start is judged up by that server's listener, the server is the
// service's process, and a Stop ends it as a stop ends a service.
class TestHandOver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aServerHandedTheWorkIsStoppedAsTheService_data();
    void aServerHandedTheWorkIsStoppedAsTheService();
    void aMultiplexersLaterSessionOutlivesTheStop();
};

namespace {

// Listens on the port, writes one line to TERMS for each SIGTERM it is sent
// and lives on until SIGKILL.
const char *const server = R"(import signal, socket, sys, time
port, terms = int(sys.argv[1]), sys.argv[2]
def term(*_):
    with open(terms, 'a') as f:
        f.write('term\n')
signal.signal(signal.SIGTERM, term)
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', port))
s.listen()
print('listening', flush=True)
while True:
    time.sleep(1)
)";

bool runs(qint32 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    const QByteArray text = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
    return !text.isEmpty() && text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

int lineCount(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
}

// What a launcher's shell handed over to has a busy machine's while to
// listen. `upWithoutListenerMs`: when a shell that runs on without a
// listener is judged up.
ProcessService::Timings handOverTimings(int upWithoutListenerMs = 60000)
{
    ProcessService::Timings timings = ManagerFixture::processTimings(300, 2000, upWithoutListenerMs);
    timings.handOverMs = 30000;
    return timings;
}

} // namespace

void TestHandOver::aServerHandedTheWorkIsStoppedAsTheService_data()
{
    QTest::addColumn<QString>("output"); // where the server writes
    QTest::addColumn<bool>("onceUp");    // the shell hands over once judged up, else at once
    QTest::newRow("a server writing to a file") << QStringLiteral(" > \"$HOME/server.out\" 2>&1") << false;
    QTest::newRow("a server writing through the program's pipe") << QString() << false;
    QTest::newRow("a server started once the shell was up") << QString() << true;
}

// One SIGTERM to the server, its grace, then SIGKILL: one path, which the
// log tells of the server as the service, and no second signal from the
// port freed after the stop.
void TestHandOver::aServerHandedTheWorkIsStoppedAsTheService()
{
    QFETCH(QString, output);
    QFETCH(bool, onceUp);
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("python3 is not installed");
    TestEnvironment env;
    // A shell that waits is judged up at the first look.
    ManagerFixture f(handOverTimings(onceUp ? 300 : 60000), ManagerFixture::ownFiles());
    const QString go = env.root() + "/go";
    const QString script = env.root() + "/server.py";
    const QString terms = env.root() + "/terms";
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(server) > 0);
    file.close();
    ServiceConfig launcher = f.add("launcher", {});
    launcher.startCommand = QStringLiteral("setsid -f python3 '%1' %2 '%3'%4; exit 0")
                                .arg(script)
                                .arg(launcher.port)
                                .arg(terms, output);
    if (onceUp)
        launcher.startCommand.prepend(QStringLiteral("while [ ! -e '%1' ]; do sleep 0.05; done; ").arg(go));
    f.state.config().services().replace(launcher);
    f.manager->startService(launcher.id);
    QVERIFY(f.waitFor(launcher.id, ServiceRunState::running));
    qint32 serverPid = *f.state.runs().serviceStatus(launcher.id)->pid;
    if (onceUp) {
        const qint32 shell = serverPid;
        QFile touch(go);
        QVERIFY(touch.open(QIODevice::WriteOnly));
        touch.close();
        // Running on with what the ended shell left listening.
        QVERIFY(QTest::qWaitFor([&] {
            const ServiceStatus *status = f.state.runs().find(launcher.id);
            return status->runState == ServiceRunState::running && status->pid != shell
                && f.processes.livePid(launcher.id) == status->pid;
        }, 60000));
        serverPid = *f.state.runs().serviceStatus(launcher.id)->pid;
    }
    ProcessToEnd serverToEnd = ProcessToEnd::of(serverPid);
    const auto endServer = qScopeGuard([&serverToEnd] { serverToEnd.kill(); });
    QVERIFY(runs(serverPid));
    // Held as the service, as a process taken up is.
    QCOMPARE(f.processes.livePid(launcher.id), std::optional<qint32>(serverPid));

    FdCapture log(STDERR_FILENO);
    f.manager->stopService(launcher.id);
    QVERIFY(f.waitFor(launcher.id, ServiceRunState::stopped));
    const QString told = log.text();
    QVERIFY2(!runs(serverPid), "the server outlived the Stop");
    QCOMPARE(lineCount(terms), 1);
    QVERIFY2(told.contains(QStringLiteral("sent SIGTERM to process group %1").arg(serverPid)), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("process group %1 still running").arg(serverPid)), qPrintable(told));
    QVERIFY2(!told.contains(QStringLiteral("skipping signal")), qPrintable(told));
    QVERIFY2(!told.contains(QStringLiteral("what its start left outside its group")), qPrintable(told));
    QVERIFY(!f.processes.hasLiveProcess(launcher.id));
}

// A multiplexer's server started by the service, its pane the service's
// listener; the user opens a session of their own in that server after the
// start was judged: the Stop ends the pane's server, never the user's work.
void TestHandOver::aMultiplexersLaterSessionOutlivesTheStop()
{
    if (QStandardPaths::findExecutable(QStringLiteral("tmux")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("tmux or python3 is not installed");
    TestEnvironment env;
    ManagerFixture f(handOverTimings(), ManagerFixture::ownFiles());
    const QString sockets = env.root() + "/tmux";
    QVERIFY(QDir().mkpath(sockets));
    const QString tmux = QStringLiteral("TMUX_TMPDIR='%1' tmux -f /dev/null -L svc").arg(sockets);
    const auto endServer = qScopeGuard([&tmux] { QProcess::execute("sh", {"-c", tmux + " kill-server"}); });
    ServiceConfig web = f.add("web", {});
    web.startCommand = QStringLiteral("%1 new-session -d -s web 'exec python3 -m http.server %2 --bind 127.0.0.1'")
                           .arg(tmux)
                           .arg(web.port);
    f.state.config().services().replace(web);
    f.manager->startService(web.id);
    QVERIFY(f.waitFor(web.id, ServiceRunState::running));
    const qint32 listener = *f.state.runs().serviceStatus(web.id)->pid;
    QCOMPARE(f.processes.livePid(web.id), std::optional<qint32>(listener));

    // The user's own session, opened in the same server once the service runs.
    QProcess open;
    open.start("sh", {"-c", tmux + " new-session -d -s user 'exec sleep 300' && " + tmux
                                + " list-panes -t user -F '#{pane_pid}'"});
    QVERIFY(open.waitForFinished(60000));
    const qint32 users = open.readAllStandardOutput().trimmed().toInt();
    QVERIFY2(users > 0 && runs(users), "the user's session did not start");

    f.manager->stopService(web.id);
    QVERIFY(f.waitFor(web.id, ServiceRunState::stopped));
    QVERIFY2(QTest::qWaitFor([&] { return !runs(listener); }, 30000), "the service's pane outlived the Stop");
    QVERIFY2(runs(users), "the Stop ended the user's own session");
}

ZORLA_TEST(TestHandOver)
#include "tst_HandOver.moc"
