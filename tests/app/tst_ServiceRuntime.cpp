#include "app/ServiceRuntime.h"
#include "common/FreePort.h"
#include "common/RealRoot.h"
#include "common/ScriptedShell.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/FormattedTexts.h"
#include "l10n/TextLookup.h"
#include "platform/ProcessInfo.h"
#include "rules/RuleActionRunner.h"
#include "rules/RuleActionServices.h"
#include "rules/StreamRuleEngine.h"
#include "runtime/DazivNotificationService.h"
#include "runtime/LogCaptureCoordinator.h"
#include "runtime/ProcessService.h"
#include "runtime/ServiceManager.h"
#include "runtime/ServiceSupervisor.h"
#include "state/DazivState.h"
#include "state/LogAnalytics.h"
#include "state/RuleBuilders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>

#include <csignal>
#include <grp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

Q_DECLARE_METATYPE(UserPrompter::QuitAnswer)
Q_DECLARE_METATYPE(ServiceRunState)

// The quit request as the tray's Quit item makes it: the shell's question,
// then the answer's consequences for the services and the program.
class TestServiceRuntime : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void quitFollowsTheAnswer_data();
    void quitFollowsTheAnswer();
    void quitWithNothingRunningAsksNothing();
    void rulesSeeWhatAStartedServicePrintsOnce_data();
    void rulesSeeWhatAStartedServicePrintsOnce();
    void followedLogFileIsCountedOnceAndMatchedWhereRead();
    void uptimeOfAServiceTakenUpCountsFromItsStart();
    void unaskedEndIsAnErrorToldToTheRulesOnce_data();
    void unaskedEndIsAnErrorToldToTheRulesOnce();
    void aRulesRestartNeverUndoesALaterStop_data();
    void aRulesRestartNeverUndoesALaterStop();
    void aRulesRestartFollowsAStopThatHasEnded_data();
    void aRulesRestartFollowsAStopThatHasEnded();
    void aRulesPortKillSparesAnotherUsersListener();

private:
    // The program's one poster, as main() hands it on.
    DazivNotificationService notifications;
};

namespace {

using TestPorts::freePort;

} // namespace

void TestServiceRuntime::quitFollowsTheAnswer_data()
{
    QTest::addColumn<UserPrompter::QuitAnswer>("answer");
    QTest::addColumn<int>("quits");
    QTest::addColumn<ServiceRunState>("afterwards");
    using A = UserPrompter::QuitAnswer;
    QTest::newRow("cancel") << A::cancel << 0 << ServiceRunState::running;
    QTest::newRow("quit without stopping") << A::quitWithoutStopping << 1 << ServiceRunState::running;
    QTest::newRow("stop and quit") << A::stopServicesAndQuit << 1 << ServiceRunState::stopped;
}

void TestServiceRuntime::quitFollowsTheAnswer()
{
    QFETCH(UserPrompter::QuitAnswer, answer);
    QFETCH(int, quits);
    QFETCH(ServiceRunState, afterwards);
    TestEnvironment env;
    ScriptedShell scripted;
    scripted.quitAnswer = answer;
    const ShellPorts ports = scripted.ports();
    DazivState state;
    ServiceConfig web;
    web.id = QUuid::createUuid();
    web.name = QStringLiteral("web");
    web.port = freePort();
    web.workingDirectory = env.root();
    state.config().services().append(web);
    state.runs().setRunState(web.id, ServiceRunState::running);
    ServiceRuntime runtime(&state, &ports, notifications);

    int quitCalls = 0;
    runtime.requestQuit([&] { ++quitCalls; });
    QCOMPARE(scripted.quitQuestions, QList<qint64>{1});
    if (answer == UserPrompter::QuitAnswer::stopServicesAndQuit) {
        // Waiting for the stops: a second request asks nothing.
        QVERIFY(runtime.isQuitting());
        runtime.requestQuit([&] { quitCalls += 100; });
        QCOMPARE(scripted.quitQuestions.size(), 1);
        QVERIFY(QTest::qWaitFor([&] { return quitCalls > 0; }, 20000));
    }
    QTest::qWait(50);
    QCOMPARE(quitCalls, quits);
    QCOMPARE(state.runs().serviceStatus(web.id)->runState, afterwards);
}

void TestServiceRuntime::quitWithNothingRunningAsksNothing()
{
    TestEnvironment env;
    ScriptedShell scripted;
    const ShellPorts ports = scripted.ports();
    DazivState state;
    ServiceRuntime runtime(&state, &ports, notifications);
    int quitCalls = 0;
    runtime.requestQuit([&] { ++quitCalls; });
    QCOMPARE(quitCalls, 1);
    QVERIFY(scripted.quitQuestions.isEmpty());
}

namespace {

// A local service in the test's folder, on a free port.
ServiceConfig localService(const QString &name, const TestEnvironment &env)
{
    ServiceConfig service;
    service.id = QUuid::createUuid();
    service.name = name;
    service.port = freePort();
    service.workingDirectory = env.root();
    return service;
}

// A rule for the lines that contain "ALPHA".
StreamRule alphaRule()
{
    return RuleBuilders::rule(QStringLiteral("alpha"), StreamTrigger::TriggerType::logContains, QStringLiteral("ALPHA"),
                              100, 0, 0, {RuleBuilders::timeline("FF9500")});
}

qsizetype matchesOf(const StreamRuleEngine &engine, const StreamRule &rule)
{
    qsizetype matched = 0;
    for (const StreamRuleActivity &entry : engine.activity())
        matched += entry.kind == StreamRuleActivity::Kind::ruleMatched && entry.ruleName == rule.name;
    return matched;
}

qsizetype countMessages(const DazivState &state, const QUuid &serviceId, const QString &message)
{
    qsizetype n = 0;
    for (const LogEntry &entry : state.logs().logEntries())
        n += entry.serviceId == serviceId && entry.message == message;
    return n;
}

// A listener on 127.0.0.1:port of the user `uid`, in a process group of its
// own, as that user's server would be.
pid_t startListenerAs(uid_t uid, quint16 port)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::setpgid(0, 0);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
        ::_exit(2);
    // As a program that user started is: its /proc folder readable, as the
    // change of user without an exec left it root's.
    ::prctl(PR_SET_DUMPABLE, 1);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
        ::_exit(3);
    for (;;)
        ::pause();
}

} // namespace

void TestServiceRuntime::rulesSeeWhatAStartedServicePrintsOnce_data()
{
    QTest::addColumn<bool>("logFileIsKeptOutput");
    QTest::newRow("no log file") << false;
    QTest::newRow("log file names the kept output") << true;
}

// Lines a started service writes go to the rules once, as a log file's new
// lines do; its Log File naming the same file adds nothing, and what is read
// back at launch is stored but not evaluated.
void TestServiceRuntime::rulesSeeWhatAStartedServicePrintsOnce()
{
    QFETCH(bool, logFileIsKeptOutput);
    TestEnvironment env;
    ScriptedShell scripted;
    const ShellPorts ports = scripted.ports();
    DazivState state;
    ServiceConfig talker = localService(QStringLiteral("talker"), env);
    talker.startCommand = QStringLiteral("sleep 0.3; echo 'ALPHA now'; while :; do echo tick; sleep 0.1; done");
    const QString kept = ProcessService::standardFiles().outputPath(talker.id);
    if (logFileIsKeptOutput)
        talker.logFilePath = kept;
    state.config().services().append(talker);
    const StreamRule alpha = alphaRule();
    const StreamRule silent = StreamRule::defaultServiceSilent();
    state.config().streamRules().append(alpha);
    state.config().streamRules().append(silent);
    // What an earlier run left in the kept output.
    QVERIFY(QDir().mkpath(QFileInfo(kept).path()));
    QFile earlier(kept);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("ALPHA before\n");
    earlier.close();

    ServiceRuntime runtime(&state, &ports, notifications);
    const QDateTime launched = QDateTime::currentDateTimeUtc();
    runtime.startLogCapture();
    QCOMPARE(countMessages(state, talker.id, QStringLiteral("ALPHA before")), qsizetype(logFileIsKeptOutput));
    runtime.serviceManager()->startService(talker.id);
    QTRY_VERIFY_WITH_TIMEOUT(countMessages(state, talker.id, QStringLiteral("tick")) >= 3, 20000);

    QCOMPARE(countMessages(state, talker.id, QStringLiteral("ALPHA now")), 1);
    QCOMPARE(matchesOf(*runtime.ruleEngine(), alpha), 1);
    QCOMPARE(runtime.ruleEngine()->linesMatchedHere(), 0);
    // The shipped silence rule heard it.
    const std::optional<QDateTime> heard = runtime.ruleEngine()->absence().lastSeen(silent.id);
    QVERIFY(heard && *heard >= launched);

    runtime.serviceManager()->stopService(talker.id);
    QTRY_COMPARE_WITH_TIMEOUT(state.runs().serviceStatus(talker.id)->runState, ServiceRunState::stopped, 20000);
}

// The lines appended to a log file a service names go the way of a started
// service's output: each stored and counted in the statistics once, and
// matched against the rules on the thread that read them, so this one only
// keeps the rules' clocks and acts.
void TestServiceRuntime::followedLogFileIsCountedOnceAndMatchedWhereRead()
{
    TestEnvironment env;
    ScriptedShell scripted;
    const ShellPorts ports = scripted.ports();
    DazivState state;
    ServiceConfig web = localService(QStringLiteral("web"), env);
    web.logFilePath = QDir(env.root()).filePath(QStringLiteral("web.log"));
    QFile log(*web.logFilePath);
    QVERIFY(log.open(QIODevice::WriteOnly));
    state.config().services().append(web);
    const StreamRule alpha = alphaRule();
    state.config().streamRules().append(alpha);
    state.config().streamRules().append(StreamRule::defaultServiceSilent());

    ServiceRuntime runtime(&state, &ports, notifications);
    runtime.startLogCapture();
    constexpr int count = 5000;
    QByteArray written;
    for (int i = 1; i <= count; ++i)
        written += (i == count - 10 ? QByteArrayLiteral("ALPHA near the end") : "request " + QByteArray::number(i)) + '\n';
    log.write(written);
    log.close();
    const QString last = QStringLiteral("request %1").arg(count);
    QTRY_COMPARE_WITH_TIMEOUT(countMessages(state, web.id, last), 1, 60000);

    QCOMPARE(countMessages(state, web.id, QStringLiteral("ALPHA near the end")), 1);
    QCOMPARE(state.logs().logAnalytics().snapshot(web.id).totalCount, count);
    QCOMPARE(matchesOf(*runtime.ruleEngine(), alpha), 1);
    QCOMPARE(runtime.ruleEngine()->linesMatchedHere(), 0);
}

// A service the program takes up after a restart has run for a while: its
// uptime goes on from when its process began.
void TestServiceRuntime::uptimeOfAServiceTakenUpCountsFromItsStart()
{
    TestEnvironment env;
    ScriptedShell scripted;
    const ShellPorts ports = scripted.ports();
    ServiceConfig sleeper;
    sleeper.id = QUuid::createUuid();
    sleeper.name = QStringLiteral("sleeper");
    sleeper.port = freePort();
    sleeper.workingDirectory = env.root();
    sleeper.startCommand = QStringLiteral("sleep 600");
    qint32 pid = 0;
    {
        DazivState state;
        state.config().services().append(sleeper);
        ServiceRuntime first(&state, &ports, notifications);
        first.serviceManager()->startService(sleeper.id);
        QTRY_COMPARE_WITH_TIMEOUT(state.runs().serviceStatus(sleeper.id)->runState, ServiceRunState::running, 20000);
        pid = *state.runs().serviceStatus(sleeper.id)->pid;
        QTest::qWait(2500);
    } // the program goes; the service runs on
    const auto cleanUp = qScopeGuard([pid] { ::kill(-pid, SIGKILL); });
    DazivState state;
    state.config().services().append(sleeper);
    ServiceRuntime second(&state, &ports, notifications);
    QVERIFY(second.serviceManager()->takeUpRunningService(sleeper.id));
    const ServiceStatus status = *state.runs().serviceStatus(sleeper.id);
    QCOMPARE(status.pid, std::optional<qint32>(pid));
    QVERIFY2(status.uptime().value_or(0) >= 2.0, qPrintable(status.uptimeText()));
    QVERIFY(status.uptime().value_or(0) < 60.0);
    second.serviceManager()->stopService(sleeper.id);
    QTRY_COMPARE_WITH_TIMEOUT(state.runs().serviceStatus(sleeper.id)->runState, ServiceRunState::stopped, 20000);
}

namespace {

enum class EndCause { byItself, stopAsked, ruleStop, quitAsked };

} // namespace

Q_DECLARE_METATYPE(EndCause)

void TestServiceRuntime::unaskedEndIsAnErrorToldToTheRulesOnce_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<EndCause>("cause");
    QTest::addColumn<QString>("description"); // empty: an end that was asked for
    QTest::addColumn<QString>("how");         // the same, under the banner's title
    QTest::addColumn<int>("exitCode");
    // Up once it listens on its port (PORT), then as the row says. One that
    // ends by itself does so once the test has seen it run and made the
    // file ENDS.
    const auto listening = [](const QString &then) {
        return QStringLiteral("echo ready; exec python3 -c 'import os, signal, socket, sys, time; s = socket.socket(); "
                              "s.bind((\"127.0.0.1\", PORT)); s.listen(); %1'")
            .arg(then);
    };
    const QString lives = listening(QStringLiteral("time.sleep(600)"));
    const QString awaitsEnd = QStringLiteral("[time.sleep(0.05) for _ in iter(lambda: os.path.exists(\"ENDS\"), True)]; ");
    QTest::newRow("exit status")
        << listening(awaitsEnd + QStringLiteral("print(\"FATAL: config missing\", file=sys.stderr, flush=True); sys.exit(4)"))
        << EndCause::byItself << localized("processEnd.exited", {4}) << localized("processEnd.sentence.exited", {4}) << 4;
    QTest::newRow("signal")
        << listening(awaitsEnd + QStringLiteral("print(\"FATAL: config missing\", flush=True); os.kill(os.getpid(), signal.SIGUSR1)"))
        << EndCause::byItself << localized("processEnd.signalled", {SIGUSR1, QStringLiteral("SIGUSR1")})
        << localized("processEnd.sentence.signalled", {SIGUSR1, QStringLiteral("SIGUSR1")})
        << 128 + SIGUSR1;
    QTest::newRow("stop asked") << lives << EndCause::stopAsked << QString() << QString() << 0;
    QTest::newRow("stop by a rule") << lives << EndCause::ruleStop << QString() << QString() << 0;
    QTest::newRow("quit with stopping") << lives << EndCause::quitAsked << QString() << QString() << 0;
}

// A process that ends after its start was announced puts its service in
// error at once, with a diagnosis naming how it ended and its last lines,
// and the process-exit rules hear of it once; an end that was asked for
// does neither.
void TestServiceRuntime::unaskedEndIsAnErrorToldToTheRulesOnce()
{
    QFETCH(QString, command);
    QFETCH(EndCause, cause);
    QFETCH(QString, description);
    QFETCH(QString, how);
    QFETCH(int, exitCode);
    TestEnvironment env;
    ScriptedShell scripted;
    scripted.quitAnswer = UserPrompter::QuitAnswer::stopServicesAndQuit;
    const ShellPorts ports = scripted.ports();
    DazivState state;
    ServiceConfig crasher;
    crasher.id = QUuid::createUuid();
    crasher.name = QStringLiteral("crasher");
    crasher.port = freePort();
    crasher.workingDirectory = env.root();
    const QString ends = env.root() + QStringLiteral("/ends");
    crasher.startCommand =
        QString(command).replace(QLatin1String("PORT"), QString::number(crasher.port)).replace(QLatin1String("ENDS"), ends);
    crasher.healthCheckEnabled = false;
    state.config().services().append(crasher);
    const StreamRule exits = RuleBuilders::rule(QStringLiteral("exits"), StreamTrigger::TriggerType::processExited,
                                                QString(), 100, 0, 0, {RuleBuilders::timeline("FF3B30")});
    state.config().streamRules().append(exits);
    ServiceRuntime runtime(&state, &ports, notifications);
    const auto runState = [&] { return state.runs().serviceStatus(crasher.id)->runState; };

    runtime.serviceManager()->startService(crasher.id);
    QTRY_COMPARE_WITH_TIMEOUT(runState(), ServiceRunState::running, 20000);
    const qint32 pid = *state.runs().serviceStatus(crasher.id)->pid;
    const auto cleanUp = qScopeGuard([pid] { ::kill(-pid, SIGKILL); });
    int quits = 0;
    switch (cause) {
    case EndCause::byItself: {
        QFile end(ends);
        QVERIFY(end.open(QIODevice::WriteOnly));
        break;
    }
    case EndCause::stopAsked:
        runtime.serviceManager()->stopService(crasher.id);
        break;
    case EndCause::ruleStop:
        runtime.ruleActions()->stopService(crasher.id, runtime.ruleActions()->asks(crasher.id).count);
        break;
    case EndCause::quitAsked:
        runtime.requestQuit([&] { ++quits; });
        QTRY_COMPARE_WITH_TIMEOUT(quits, 1, 20000);
        break;
    }
    const auto exitsHeard = [&] {
        qsizetype n = 0;
        for (const StreamRuleActivity &entry : runtime.ruleEngine()->activity())
            n += entry.kind == StreamRuleActivity::Kind::ruleMatched && entry.ruleName == exits.name;
        return n;
    };

    if (description.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessInfo::isAlive(pid), 20000);
        QTest::qWait(1500); // what an end would have told comes after its output is read
        QVERIFY(runState() != ServiceRunState::error);
        QVERIFY(!state.runs().diagnosis(crasher.id));
        QCOMPARE(exitsHeard(), 0);
        return;
    }
    // Told by its end, not by the next look at the ports (30 s).
    QTRY_COMPARE_WITH_TIMEOUT(runState(), ServiceRunState::error, 20000);
    const std::optional<DiagnosticResult> diagnosis = state.runs().diagnosis(crasher.id);
    QVERIFY(diagnosis);
    QCOMPARE(diagnosis->summary,
             localized("diagnosticHeuristic.processEnded.serviceSummary", {QStringLiteral("crasher"), description}));
    // Under the title on its own card: how it ended, as a sentence of its own.
    QCOMPARE(diagnosis->detail, std::optional<QString>(how));
    QVERIFY2(diagnosis->logContext.contains(QStringLiteral("FATAL: config missing")),
             qPrintable(diagnosis->logContext.join('|')));
    QCOMPARE(exitsHeard(), 1);
    QTRY_COMPARE(state.logs().timelineEntries().size(), 1);
    QCOMPARE(state.logs().timelineEntries().first().matchedText,
             localized("engineTrigger.exitCode", {QStringLiteral("crasher"), exitCode}));
    // It stays so until the user acts on it, also past a look at the ports.
    bool looked = false;
    runtime.supervisor()->refreshLocalServiceStates([&] { looked = true; });
    QTRY_VERIFY_WITH_TIMEOUT(looked, 20000);
    QCOMPARE(runState(), ServiceRunState::error);
    QCOMPARE(exitsHeard(), 1);
}

void TestServiceRuntime::aRulesRestartNeverUndoesALaterStop_data()
{
    QTest::addColumn<QString>("stop");     // who asks the stop
    QTest::addColumn<bool>("lineInGrace"); // the rule's line comes while that stop ends the service
    QTest::newRow("the user's Stop during the rule's delay") << "user" << false;
    QTest::newRow("Stop All during the rule's delay") << "stop all" << false;
    QTest::newRow("a profile without it during the rule's delay") << "profile" << false;
    QTest::newRow("another rule's Stop during the rule's delay") << "rule" << false;
    QTest::newRow("the line printed while the user's Stop ends it") << "user" << true;
    QTest::newRow("the line printed while Stop All ends it") << "stop all" << true;
}

// The shipped "Port in use" rule restarts the service 3 s after it fired.
// A Stop asked after the rule fired, whoever asks it, ends that restart as a
// newer ask ends an older one; and a line the service prints while a stop
// ends it does not start it again.
void TestServiceRuntime::aRulesRestartNeverUndoesALaterStop()
{
    QFETCH(QString, stop);
    QFETCH(bool, lineInGrace);
    TestEnvironment env;
    ScriptedShell scripted;
    const ShellPorts ports = scripted.ports();
    DazivState state;
    ServiceConfig web = localService(QStringLiteral("web"), env);
    web.healthCheckEnabled = false;
    const QString inUse = QStringLiteral("Error: listen EADDRINUSE: address already in use");
    // Up once it listens on its port; says the line when the file SAY
    // appears, "please stop" when STOP does, and with `lineInGrace` the line
    // when asked to end, a second before it does.
    web.startCommand =
        QStringLiteral("exec python3 -c 'import os, signal, socket, sys, time\n"
                       "s = socket.socket(); s.bind((\"127.0.0.1\", %1)); s.listen()\n"
                       "def term(*_):\n"
                       "    if %2: print(\"%3\", flush=True); time.sleep(1)\n"
                       "    sys.exit(0)\n"
                       "signal.signal(signal.SIGTERM, term)\n"
                       "print(\"ready\", flush=True)\n"
                       "while True:\n"
                       "    for name, said in ((\"SAY\", \"%3\"), (\"STOP\", \"please stop\")):\n"
                       "        if os.path.exists(name): os.remove(name); print(said, flush=True)\n"
                       "    time.sleep(0.05)\n'")
            .arg(web.port)
            .arg(lineInGrace ? QStringLiteral("True") : QStringLiteral("False"), inUse);
    const ServiceConfig other = localService(QStringLiteral("other"), env);
    state.config().services().append(web);
    state.config().services().append(other);
    const EnvironmentProfile elsewhere{QUuid::createUuid(), "elsewhere", {other.id}, false, 0};
    state.config().profiles().assign({elsewhere});
    state.runs().setRunState(other.id, ServiceRunState::stopped);
    // The shipped rule but for its port kill, which would end this stand-in
    // (it listens on the port itself).
    StreamRule portInUse = StreamRule::defaultPortInUse();
    portInUse.actions.removeIf([](const StreamAction &a) { return a.type == StreamAction::ActionType::killPort; });
    const StreamRule stopOnRequest =
        RuleBuilders::rule(QStringLiteral("stop on request"), StreamTrigger::TriggerType::logContains,
                           QStringLiteral("please stop"), 100, 0, 0,
                           {RuleBuilders::action(StreamAction::ActionType::stopService)});
    state.config().streamRules().append(portInUse);
    state.config().streamRules().append(stopOnRequest);
    ServiceRuntime runtime(&state, &ports, notifications);
    const auto runState = [&] { return state.runs().serviceStatus(web.id)->runState; };
    const auto told = [&](const QString &detail) {
        for (const StreamRuleActivity &entry : runtime.ruleEngine()->activity())
            if (entry.detail == detail)
                return true;
        return false;
    };
    const QString restartStep = RuleActionRunner::stepLabel(2, 3, StreamAction::ActionType::restartService, false);
    const QString waiting = L10n::engineActivityWaitingBeforeAction(restartStep, 3);
    const QString restarted = localized("engineActivity.restartServiceCalled", {restartStep});
    const QString calledOff = localized("engineActivity.askCalledOff", {restartStep});
    const QString notAfterStop = localized("engineActivity.notRestartedAfterStop", {restartStep});

    runtime.serviceManager()->startService(web.id);
    QTRY_COMPARE_WITH_TIMEOUT(runState(), ServiceRunState::running, 20000);
    const qint32 first = *state.runs().serviceStatus(web.id)->pid;
    const auto cleanUp = qScopeGuard([first] { ::kill(-first, SIGKILL); });
    QTRY_VERIFY_WITH_TIMEOUT(countMessages(state, web.id, QStringLiteral("ready")) == 1, 20000);

    const auto askStop = [&] {
        if (stop == QLatin1String("user"))
            runtime.serviceManager()->stopService(web.id);
        else if (stop == QLatin1String("stop all"))
            runtime.supervisor()->stopAllServices();
        else if (stop == QLatin1String("profile"))
            runtime.supervisor()->applyProfile(elsewhere.id);
        else
            QVERIFY(QFile(env.root() + "/STOP").open(QIODevice::WriteOnly));
    };
    if (lineInGrace) {
        askStop();
        QTRY_VERIFY_WITH_TIMEOUT(told(waiting), 20000);
    } else {
        QVERIFY(QFile(env.root() + "/SAY").open(QIODevice::WriteOnly));
        QTRY_VERIFY_WITH_TIMEOUT(told(waiting), 20000);
        askStop();
    }
    QTRY_COMPARE_WITH_TIMEOUT(runState(), ServiceRunState::stopped, 20000);
    // The rule's wait is over either way.
    QTRY_VERIFY_WITH_TIMEOUT(told(restarted) || told(calledOff) || told(notAfterStop), 20000);
    QTest::qWait(1500); // a restart asked would have begun by now
    QCOMPARE(runState(), ServiceRunState::stopped);
    QVERIFY(!ProcessInfo::isAlive(first));
    QVERIFY(!told(restarted));
    QVERIFY(told(lineInGrace ? notAfterStop : calledOff));
}

void TestServiceRuntime::aRulesRestartFollowsAStopThatHasEnded_data()
{
    QTest::addColumn<QString>("stop"); // who asked the stop
    QTest::addColumn<bool>("ran");     // the service ran before it
    QTest::newRow("the user's Stop") << "user" << true;
    QTest::newRow("Stop All") << "stop all" << true;
    QTest::newRow("a profile without it") << "profile" << true;
    QTest::newRow("Stop All of one that never ran") << "stop all" << false;
}

// A line read once a stop has ended is a later ask than the stop: the last
// ask wins, and a rule's restart starts the service again.
void TestServiceRuntime::aRulesRestartFollowsAStopThatHasEnded()
{
    QFETCH(QString, stop);
    QFETCH(bool, ran);
    TestEnvironment env;
    ScriptedShell scripted;
    const ShellPorts ports = scripted.ports();
    DazivState state;
    ServiceConfig web = localService(QStringLiteral("web"), env);
    web.healthCheckEnabled = false;
    web.startCommand = QStringLiteral("exec python3 -c 'import socket, time\n"
                                      "s = socket.socket(); s.bind((\"127.0.0.1\", %1)); s.listen()\n"
                                      "print(\"ready\", flush=True)\n"
                                      "while True: time.sleep(1)\n'")
                           .arg(web.port);
    const ServiceConfig other = localService(QStringLiteral("other"), env);
    state.config().services().append(web);
    state.config().services().append(other);
    const EnvironmentProfile elsewhere{QUuid::createUuid(), "elsewhere", {other.id}, false, 0};
    state.config().profiles().assign({elsewhere});
    state.runs().setRunState(web.id, ServiceRunState::stopped);
    state.runs().setRunState(other.id, ServiceRunState::stopped);
    state.config().streamRules().append(
        RuleBuilders::rule(QStringLiteral("wake up"), StreamTrigger::TriggerType::logContains, QStringLiteral("wake up"),
                           100, 0, 0, {RuleBuilders::action(StreamAction::ActionType::restartService)}));
    ServiceRuntime runtime(&state, &ports, notifications);
    const auto runState = [&] { return state.runs().serviceStatus(web.id)->runState; };
    const auto told = [&](const QString &detail) {
        for (const StreamRuleActivity &entry : runtime.ruleEngine()->activity())
            if (entry.detail == detail)
                return true;
        return false;
    };
    QList<qint32> pids;
    const auto cleanUp = qScopeGuard([&pids] {
        for (qint32 pid : std::as_const(pids))
            ::kill(-pid, SIGKILL);
    });
    const auto awaitRunning = [&] {
        QTRY_COMPARE_WITH_TIMEOUT(runState(), ServiceRunState::running, 20000);
        pids.append(*state.runs().serviceStatus(web.id)->pid);
    };

    if (ran) {
        runtime.serviceManager()->startService(web.id);
        awaitRunning();
    }
    if (stop == QLatin1String("user"))
        runtime.serviceManager()->stopService(web.id);
    else if (stop == QLatin1String("stop all"))
        runtime.supervisor()->stopAllServices();
    else
        runtime.supervisor()->applyProfile(elsewhere.id);
    QTRY_COMPARE_WITH_TIMEOUT(runState(), ServiceRunState::stopped, 20000);
    QVERIFY(runtime.serviceManager()->asks(web.id).lastStops);
    // Over once what it ended has been read to its end.
    QTRY_VERIFY_WITH_TIMEOUT(!runtime.serviceManager()->asks(web.id).stopping, 20000);

    runtime.ruleEngine()->evaluateLogLine(QStringLiteral("please wake up"), web.id, false, false);
    const QString restartStep = RuleActionRunner::stepLabel(1, 1, StreamAction::ActionType::restartService, false);
    QTRY_VERIFY_WITH_TIMEOUT(told(localized("engineActivity.restartServiceCalled", {restartStep})), 20000);
    QVERIFY(!told(localized("engineActivity.notRestartedAfterStop", {restartStep})));
    awaitRunning();
}

// Run as root, a rule's Kill Port spares what a start of the service would
// spare: another user's listener on its port lives on, and the rule's
// activity says it was left alone.
void TestServiceRuntime::aRulesPortKillSparesAnotherUsersListener()
{
    if (!TestPrivileges::isRealRoot())
        QSKIP("acting as another user needs the machine's root");
    TestEnvironment env;
    ScriptedShell scripted;
    const ShellPorts ports = scripted.ports();
    DazivState state;
    ServiceConfig web = localService(QStringLiteral("web"), env);
    web.healthCheckEnabled = false;
    state.config().services().append(web);
    state.runs().setRunState(web.id, ServiceRunState::stopped);
    state.config().streamRules().append(StreamRule::defaultPortInUse());
    ServiceRuntime runtime(&state, &ports, notifications);
    const auto told = [&](const QString &detail) {
        for (const StreamRuleActivity &entry : runtime.ruleEngine()->activity())
            if (entry.detail == detail)
                return true;
        return false;
    };
    const pid_t stranger = startListenerAs(65534, quint16(web.port));
    QVERIFY(stranger > 0);
    const auto ended = qScopeGuard([stranger] {
        ::kill(-stranger, SIGKILL);
        ::waitpid(stranger, nullptr, 0);
    });
    QVERIFY(QTest::qWaitFor([&] { return TestPorts::accepts(quint16(web.port), 200); }, 20000));

    runtime.ruleEngine()->evaluateLogLine(QStringLiteral("Error: listen EADDRINUSE: address already in use"), web.id,
                                          false, false);
    const QString killStep = RuleActionRunner::stepLabel(2, 4, StreamAction::ActionType::killPort, false);
    QTRY_VERIFY_WITH_TIMEOUT(told(localized("engineActivity.killPortHolderLeftAlone",
                                            {killStep, QVariant::fromValue<qint64>(web.port)}))
                                 || !ProcessInfo::isAlive(stranger),
                             20000);
    QVERIFY2(ProcessInfo::isAlive(stranger), "the rule ended another user's listener");
    QVERIFY(TestPorts::accepts(quint16(web.port), 2000));
}

ZORLA_TEST(TestServiceRuntime)
#include "tst_ServiceRuntime.moc"
