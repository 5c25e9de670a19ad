/*
 * Tests the desktop's rule actions, run through a StreamRuleEngine backed by
 * DesktopRuleActionServices. The cases cover commands in the service folder, a folder that is
 * gone, killing a port's holder, notifications over a private session bus, sound lookup, clipboard
 * marking and a URL opener whose child outlives it. DesktopFixture wires the port killer, the
 * notification poster, the scripted shell and hooks that record restart and stop ids. Its run()
 * feeds one rule's actions to the engine and waits for new activity entries.
 */
#include "app/DesktopRuleActionServices.h"
#include "common/FakeNotificationServer.h"
#include "common/FdCapture.h"
#include "common/FreePort.h"
#include "common/PrivateSessionBus.h"
#include "common/ScriptedShell.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "rules/RuleFixtures.h"
#include "runtime/DazivNotificationService.h"
#include "runtime/PortKiller.h"
#include "runtime/PortScannerService.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace RuleFixtures;
using Kind = StreamRuleActivity::Kind;
using Trigger = StreamTrigger::TriggerType;
using Type = StreamAction::ActionType;
using Config = StreamAction::ActionConfig;

namespace {

// The engine with the desktop's actions on a private notification bus.
struct DesktopFixture {
    TestEnvironment environment;
    PrivateSessionBus bus;
    ManualClock clock;
    ScriptedShell shell;
    DazivState state;
    PortScannerService scanner;
    PortKiller killer{&scanner, PortKiller::Timings{300, 300}};
    // These are built in the constructor once the bus connection exists. They are declared after
    // the objects they point to, so they are destroyed first.
    std::unique_ptr<DazivNotificationService> notifications;
    std::unique_ptr<DesktopRuleActionServices> services;
    std::unique_ptr<StreamRuleEngine> engine;
    ServiceConfig api = service(QStringLiteral("api"), 3000);
    // Ids the restart and stop hooks were called with, in call order.
    QList<QUuid> restarted, stopped;

    DesktopFixture()
    {
        notifications = std::make_unique<DazivNotificationService>(bus.connect());
        services = std::make_unique<DesktopRuleActionServices>(
            &killer, notifications.get(), &shell,
            DesktopRuleActionServices::Hooks{{},
                                             [this](const QUuid &id, quint64) {
                                                 restarted.append(id);
                                                 return true;
                                             },
                                             [this](const QUuid &id, quint64) {
                                                 stopped.append(id);
                                                 return true;
                                             },
                                             {}});
        engine = std::make_unique<StreamRuleEngine>(&state, services.get(), clock.clock());
        api.workingDirectory = environment.path("work");
        // Loading api lets the engine find the service by the id run() passes.
        state.config().loadServices({api});
    }

    QList<StreamRuleActivity> run(const QList<StreamAction> &actions, const QString &line, qsizetype entries)
    {
        // The count before the call lets run() return only new entries. For example, with 2
        // earlier entries and 1 wanted, it waits until there are 3 and returns mid(2).
        const qsizetype mark = engine->activity().size();
        // The actions are executed directly under a logContains rule for "x", with the given line
        // as the one that matched.
        engine->executeActions(rule(Trigger::logContains, QStringLiteral("x"), actions), api.id, line, {}, false);
        // On timeout it only warns and returns what arrived, so the caller's own comparisons
        // report what is missing.
        if (!QTest::qWaitFor([&] { return engine->activity().size() - mark >= entries; }, 5000))
            qWarning("too few entries");
        return engine->activity().mid(mark);
    }
};

// A listener on 127.0.0.1:port in a process group of its own, as a service
// would be.
pid_t startListener(quint16 port)
{
    // The parent gets the child's pid, or -1 if fork failed, and returns at once; only the child
    // runs the rest.
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::setpgid(0, 0);
    // The test framework's crash handlers must not answer the kill here.
    std::signal(SIGTERM, SIG_DFL);
    // An empty mask unblocks every signal the child inherited as blocked, so the kill can reach
    // it.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // SO_REUSEADDR lets the port from freePort bind even while an earlier connection on it
    // lingers.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Exit status 3 marks a failed bind or listen; the test then sees the port never accept.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
        ::_exit(3);
    // The child only waits for a signal and never returns into the test's code.
    for (;;)
        ::pause();
}

bool reaped(pid_t pid, int timeoutMs)
{
    // Polls with WNOHANG until waitpid reports the child ended; reaping it also leaves no zombie
    // behind.
    return QTest::qWaitFor([pid] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, timeoutMs);
}

} // namespace

class TestRuleActionsDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void commandRunsInTheServiceFolderWithValuesAsData();
    void commandInAMissingFolderFails();
    void killPortEndsTheListener();
    void notificationReachesTheServer();
    void soundsAreLookedUpAsFiles();
    void copiedLinesAreMarkedSensitive();
    void openedProgramOutlivesItsOutput();
};

void TestRuleActionsDesktop::commandRunsInTheServiceFolderWithValuesAsData()
{
    DesktopFixture f;
    Config c;
    // The command writes the line and the service name, joined by "|", into out.txt in the working
    // folder.
    c.command = QStringLiteral("printf '%s|%s' $LOG_LINE \"$SERVICE\" > out.txt");
    const QString line = QStringLiteral("x; touch pwned $(touch pwned2)");
    // The line holds a semicolon and $( ), which would create files if they ran as shell code.
    const QList<StreamRuleActivity> entries = f.run({action(Type::runCommand, c)}, line, 1);
    QCOMPARE(entries.first().kind, Kind::actionFired);
    const QString out = f.api.workingDirectory + QStringLiteral("/out.txt");
    // The command runs after the action is reported fired, so the file is waited for.
    QTRY_VERIFY(QFile::exists(out) && QFile(out).size() > 0);
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The whole line, spaces included, arrives as written, followed by the service name.
    QCOMPARE(QString::fromUtf8(file.readAll()), line + QStringLiteral("|api"));
    // No other file exists in the folder, so neither touch in the line ran.
    QCOMPARE(QDir(f.api.workingDirectory).entryList(QDir::Files), QStringList{QStringLiteral("out.txt")});
}

void TestRuleActionsDesktop::commandInAMissingFolderFails()
{
    DesktopFixture f;
    ServiceConfig moved = f.api;
    // A path under the environment's root that is never created.
    moved.workingDirectory = f.environment.root() + QStringLiteral("/gone");
    f.state.config().services().replace(moved);
    Config c;
    c.command = QStringLiteral("true");
    const QList<StreamRuleActivity> entries =
        f.run({action(Type::runCommand, c), action(Type::captureToTimeline)}, QStringLiteral("l"), 2);
    // The failed command does not end the list: the timeline capture after it still fires.
    QCOMPARE(kinds(entries), (QList<Kind>{Kind::actionFailed, Kind::actionFired}));

    // Restart and stop go to the service manager's hooks.
    f.run({action(Type::restartService), action(Type::stopService)}, QStringLiteral("l"), 2);
    QCOMPARE(f.restarted, QList<QUuid>{f.api.id});
    QCOMPARE(f.stopped, QList<QUuid>{f.api.id});
}

void TestRuleActionsDesktop::killPortEndsTheListener()
{
    DesktopFixture f;
    const quint16 port = TestPorts::freePort();
    // A zero port means no free port was found.
    QVERIFY(port);
    const pid_t listener = startListener(port);
    QVERIFY(listener > 0);
    // The child binds after fork returns, so the test waits for the port to accept, up to 10 s.
    QVERIFY(QTest::qWaitFor([port] { return TestPorts::accepts(port, 200); }, 10000));
    ServiceConfig onPort = f.api;
    onPort.port = port;
    f.state.config().services().replace(onPort);
    // Kill Port acts on the port of the service the rule ran for, set just above.
    const QList<StreamRuleActivity> entries = f.run({action(Type::killPort)}, QStringLiteral("EADDRINUSE"), 1);
    QCOMPARE(entries.first().kind, Kind::actionFired);
    const bool gone = reaped(listener, 15000);
    // On failure the child is killed and reaped before the check fails, so no listener outlives
    // the test.
    if (!gone) {
        ::kill(listener, SIGKILL);
        ::waitpid(listener, nullptr, 0);
    }
    QVERIFY(gone);
}

void TestRuleActionsDesktop::notificationReachesTheServer()
{
    DesktopFixture f;
    QVERIFY(f.bus.isValid());
    FakeNotificationServer server(f.bus.connect());
    QVERIFY(server.registerOnBus());
    Config c;
    // The body template holds markup, and the line itself holds a "<".
    c.notificationBody = QStringLiteral("<b>$LOG_LINE</b>");
    f.run({action(Type::notification, c)}, QStringLiteral("a < b"), 1);
    QTRY_COMPARE(server.posted().size(), 1);
    const FakeNotificationServer::Posted posted = server.posted().first();
    QCOMPARE(posted.summary, localized(QStringLiteral("notification.diagnosisTitle"), {QStringLiteral("api")}));
    // The escaping covers the body after substitution, so the template's tags and the line's "<"
    // both reach the server as text.
    QCOMPARE(posted.body, DesktopNotifications::escapeMarkup(QStringLiteral("<b>a < b</b>")));
}

void TestRuleActionsDesktop::soundsAreLookedUpAsFiles()
{
    // The system's sounds are out of sight.
    if (!TestMain::runsWith({{"XDG_DATA_DIRS", QStringLiteral("{home}/nodata")}}))
        return;
    DesktopFixture f;
    // A sound theme folder under the test's data directory, holding only an empty complete.oga.
    const QString stereo = f.environment.path("data") + QStringLiteral("/sounds/freedesktop/stereo");
    QDir().mkpath(stereo);
    QFile complete(stereo + QStringLiteral("/complete.oga"));
    QVERIFY(complete.open(QIODevice::WriteOnly));
    complete.close();

    Config basso;
    basso.soundName = QStringLiteral("Basso"); // known name, no file here
    Config other;
    other.soundName = QStringLiteral("../complete");
    const QList<StreamRuleActivity> entries = f.run(
        {action(Type::soundAlert), action(Type::soundAlert, basso), action(Type::soundAlert, other)}, QStringLiteral("l"), 3);
    // Only the action with no name fires. "Basso" has no file here, and "../complete" fails even
    // though a complete.oga exists.
    QCOMPARE(kinds(entries), (QList<Kind>{Kind::actionFired, Kind::actionFailed, Kind::actionFailed}));
}

void TestRuleActionsDesktop::copiedLinesAreMarkedSensitive()
{
    DesktopFixture f;
    const QList<StreamRuleActivity> entries =
        f.run({action(Type::copyToClipboard)}, QStringLiteral("token=abc123 rejected"), 1);
    QCOMPARE(kinds(entries), QList<Kind>{Kind::actionFired});
    // ScriptedShell records each clipboard write and the content kind it was given.
    QCOMPARE(f.shell.clipboard, QStringList{QStringLiteral("token=abc123 rejected")});
    // Log lines may hold secrets: clipboard histories are asked not to keep them.
    QCOMPARE(f.shell.clipboardContents, QList<ClipboardWriter::Content>{ClipboardWriter::Content::sensitive});
}

// A browser opened by a rule writes to standard error long after xdg-open has
// returned, and more than a pipe holds: it must live on and finish.
void TestRuleActionsDesktop::openedProgramOutlivesItsOutput()
{
    if (!TestMain::runsWith({{"PATH", QStringLiteral("{home}/bin:{was}")}}))
        return;
    DesktopFixture f;
    const QString bin = f.environment.path("bin");
    const QString opened = f.environment.path("out") + QStringLiteral("/opened");
    // Because PATH starts with the test's bin folder, this fake xdg-open is found before any
    // system one.
    QFile opener(bin + QStringLiteral("/xdg-open"));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    // The script exits 0 at once, leaving a background child that sleeps 1 s, writes 200000 bytes
    // to standard error, then writes its first argument to the opened file.
    opener.write(QStringLiteral("#!/bin/sh\n"
                                "( sleep 1; head -c 200000 /dev/zero | tr '\\0' x >&2 && printf '%s' \"$1\" > '%1' ) &\n"
                                "exit 0\n")
                     .arg(opened)
                     .toUtf8());
    opener.close();
    // Without the owner's execute bit the fake opener could not be run.
    QVERIFY(opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner));

    Config c;
    c.url = QStringLiteral("https://example.test/page?line=$LOG_LINE");
    QList<StreamRuleActivity> entries;
    {
        // What the browser writes goes here, not into the test's output.
        FdCapture browserOutput(STDERR_FILENO);
        entries = f.run({action(Type::openURL, c)}, QStringLiteral("ready"), 1);
    }
    QCOMPARE(kinds(entries), QList<Kind>{Kind::actionFired});
    // The 20 s limit covers the child's sleep and its large write before the file appears.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(opened) && QFile(opened).size() > 0, 20000);
    QFile result(opened);
    QVERIFY(result.open(QIODevice::ReadOnly));
    // $LOG_LINE in the URL was replaced by the matched line before the opener got it.
    QCOMPARE(QString::fromUtf8(result.readAll()), QStringLiteral("https://example.test/page?line=ready"));
}

ZORLA_TEST(TestRuleActionsDesktop)
#include "tst_RuleActionsDesktop.moc"
