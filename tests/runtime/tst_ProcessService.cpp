#include "common/FdCapture.h"
#include "common/LanguageTable.h"
#include "common/RealRoot.h"
#include "common/SignalDisposition.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/TextLookup.h"
#include "platform/ProcessFamily.h"
#include "platform/ProcessInfo.h"
#include "runtime/ManagerFixture.h"
#include "runtime/ServiceLaunch.h"
#include "runtime/ServiceMark.h"
#include "runtime/ServiceStarter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

#include <QElapsedTimer>

#include <csignal>
#include <unistd.h>

using namespace RuntimeFixtures;

namespace {

// What a start asked of the manager came to: the process the service runs
// with, or the description of its failure as its log tells it.
struct Started {
    std::optional<qint32> pid;
    QString error;
};

// The description a failed start's entry in the service's log gives; empty
// without one.
QString startFailure(const ManagerFixture &f, const QUuid &id)
{
    static const QChar marker(0x1);
    const QStringList parts = localized(QStringLiteral("diagnosticHeuristic.startFailed.summary"), {QString(marker)})
                                  .split(marker);
    for (const QString &message : f.messages(id))
        if (parts.size() == 2 && message.startsWith(parts.first()) && message.endsWith(parts.last()))
            return message.mid(parts.first().size(), message.size() - parts.first().size() - parts.last().size());
    return {};
}

// The service's state once it has left `from`, within `ms`.
ServiceRunState settledFrom(const ManagerFixture &f, const QUuid &id, ServiceRunState from, int ms = 60000)
{
    return QTest::qWaitFor([&] { return f.runState(id) != from; }, ms) ? f.runState(id) : from;
}

// The processes' timings of these tests: short waits where a test does not
// depend on what happens within them; a test that does gives them long
// enough for a busy machine.
ProcessService::Timings timings(int settleMs, int stopCommandLimitMs, int killGraceMs = 10000)
{
    ProcessService::Timings timings;
    timings.preLaunchMs = 50;
    timings.settleMs = settleMs;
    timings.upWithoutListenerMs = settleMs;
    timings.handOverMs = 3000;
    timings.lookPollMs = 100;
    timings.portCheckDelayMs = 200;
    timings.stopCommandLimitMs = stopCommandLimitMs;
    timings.killGraceMs = killGraceMs;
    return timings;
}

} // namespace

// The processes of local services, as the manager has them started,
// stopped and taken up.
class TestProcessService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void startDeliversLinesAndAnswersPrompts();
    void startJudgesShellThatExits_data();
    void startJudgesShellThatExits();
    void startTakesNoStrangerOnThePortForItsOwn_data();
    void startTakesNoStrangerOnThePortForItsOwn();
    void startIsUpOnlyOnceItIs_data();
    void startIsUpOnlyOnceItIs();
    void takeUpBelievesOnlyTheServicesOwnProcess_data();
    void takeUpBelievesOnlyTheServicesOwnProcess();
    void takeUpFinishesOnlyTheStopOfWhatItTakes_data();
    void takeUpFinishesOnlyTheStopOfWhatItTakes();
    void startFreesStalePortAndReportsLaunchFailure();
    void stopSignalsOnlyTheRegisteredShell();
    void stopCommandThatHangsIsKilled();
    void stopNeverFollowsAGroupNumberGivenAway();
    void stopOfAnEndedLeaderSignalsOnlyMarkedMembers();
    void stopFollowsAMemberThatJoinsWhileItFollows();
    void stopSignalsTheGroupItMade();
    void stopOfATakenUpServiceEndsWhatIsLeftOfItsGroup();
    void stopOfATakenUpServiceAsksItsWholeGroup();
    void stopMarkStaysWhileTheStopIsUnderWay();
    void stopWhileTheLaunchIsUnderWayEndsWhatItStarts();
    void startWaitsUntilTheStoppedGroupHasEnded_data();
    void startWaitsUntilTheStoppedGroupHasEnded();
    void endOfAnEarlierRunLeavesTheLaterRecord_data();
    void endOfAnEarlierRunLeavesTheLaterRecord();
    void stopFindingNothingWaitsForTheStopBefore();
    void anUnusableOutputFolderIsToldInTheUsersLanguage_data();
    void anUnusableOutputFolderIsToldInTheUsersLanguage();
    void aMarkIsOfTheFolderByWhateverPath_data();
    void aMarkIsOfTheFolderByWhateverPath();
    void aRunnerOfServicesSetsNoProcessWidePolicy();

private:
    struct LeftMember {
        ServiceConfig config;
        Started started;
        qint32 member = 0; // 0: none was seen
    };
    // Asks the manager to start the service (as configured now), and waits
    // for the answer.
    static Started start(ManagerFixture &f, const ServiceConfig &config);
    // A service whose shell leaves a member that ignores SIGTERM, started,
    // once that member ignores it.
    LeftMember startLeavingAMember(ManagerFixture &f);
    // Asks the manager to stop the service; whether it stopped (a survivor
    // of SIGKILL makes it an error instead).
    static bool stop(ManagerFixture &f, const ServiceConfig &config);
    // A service named "api" of the fixture's on a free port; HELPER in the
    // command stands for the stand-in program.
    static ServiceConfig service(ManagerFixture &f, const QString &command);
    static std::unique_ptr<ManagerFixture> fixture(const ProcessService::Timings &processTimings,
                                                   int restartStopPolls = 100);

    std::unique_ptr<TestEnvironment> m_env;
};

void TestProcessService::init()
{
    m_env = std::make_unique<TestEnvironment>();
}

void TestProcessService::cleanup()
{
    m_env.reset();
}

std::unique_ptr<ManagerFixture> TestProcessService::fixture(const ProcessService::Timings &processTimings,
                                                            int restartStopPolls)
{
    return std::make_unique<ManagerFixture>(processTimings, ManagerFixture::ownFiles(), restartStopPolls);
}

ServiceConfig TestProcessService::service(ManagerFixture &f, const QString &command)
{
    ServiceConfig config;
    config.id = QUuid::createUuid();
    config.name = QStringLiteral("api");
    config.startCommand = QString(command).replace(QLatin1String("HELPER"), "'" + helper() + "'");
    config.workingDirectory = QStringLiteral("~");
    config.port = freePort();
    f.state.config().services().append(config);
    return config;
}

Started TestProcessService::start(ManagerFixture &f, const ServiceConfig &config)
{
    const QUuid id = config.id;
    f.state.config().services().replace(config);
    f.manager->startService(id);
    const ServiceRunState state = settledFrom(f, id, ServiceRunState::starting);
    if (state == ServiceRunState::running)
        return {f.state.runs().serviceStatus(id)->pid, {}};
    if (state == ServiceRunState::starting)
        qWarning("start did not answer");
    return {std::nullopt, startFailure(f, id)};
}

bool TestProcessService::stop(ManagerFixture &f, const ServiceConfig &config)
{
    f.manager->stopService(config.id);
    return settledFrom(f, config.id, ServiceRunState::stopping) == ServiceRunState::stopped;
}

void TestProcessService::startDeliversLinesAndAnswersPrompts()
{
    const auto f = fixture(timings(500, 500));
    ServiceConfig config = service(*f, "echo \"dir=$(pwd)\"; exec HELPER 'say:Hello' 'raw:e282ac0a' "
                                       "'ask:Continue? [y/N] ' say:done hold");
    config.autoResponses = QList<AutoResponse>{{QUuid::createUuid(), "CONTINUE?", "y", true},
                                               {QUuid::createUuid(), "continue", "n", false},
                                               {QUuid::createUuid(), "", "never", true}};
    QStringList lines;
    QObject reading;
    connect(f->manager->output(), &ServiceOutputStore::stored, &reading,
            [&lines, id = config.id](const QStringList &read, const QUuid &serviceId) {
                if (serviceId == id)
                    lines.append(read);
            });
    const Started result = start(*f, config);
    QVERIFY2(result.pid, qPrintable(result.error));
    QVERIFY(QTest::qWaitFor([&] { return lines.contains("done"); }, 30000));
    const QStringList expected{"dir=" + m_env->root(), "Hello", "€", "Continue? [y/N] ", "[auto-response] sent: y",
                               "answer=y", "done"};
    // Every line as read, so a failure on a busy machine says what came.
    QVERIFY2(lines == expected, qPrintable(QStringLiteral("read: ") + lines.join(QStringLiteral(" | "))));
    QCOMPARE(ProcessInfo::processGroup(*result.pid), result.pid);

    FdCapture err(STDERR_FILENO);
    QVERIFY(stop(*f, config));
    const QString log = err.text();
    QVERIFY2(log.contains(QStringLiteral("[ProcessService] stop(api): sent SIGTERM to process group %1").arg(*result.pid)),
             qPrintable(log));
    QVERIFY(!ProcessInfo::isAlive(*result.pid));

    // A second stop finds nothing registered.
    FdCapture again(STDERR_FILENO);
    QVERIFY(stop(*f, config));
    QVERIFY(again.text().contains("[ProcessService] stop(api): no stored Process reference; skipping direct signal"));
}

void TestProcessService::startJudgesShellThatExits_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("handsOff");
    QTest::addColumn<QString>("stopSays"); // what the stop tells of the listener the shell left
    QTest::addColumn<QString>("failure"); // what the log tells of a start that failed
    QTest::newRow("exits, nothing listens") << "exit 3" << false << QString()
                                            << ProcessService::failedToStartDescription(3);
    // A signal is told as a signal, not as the status a shell would make of it.
    QTest::newRow("ended by a signal, nothing listens")
        << "kill -KILL $$" << false << QString() << ServiceStarter::failedToStartDescription(ProcessEnd::signalled(SIGKILL));
    // Its shell is kept unreaped: the group is still the service's.
    QTest::newRow("hands off to a listener") << "HELPER listen:PORT hold >/dev/null 2>&1 &" << true
                                             << "following what is left of its group" << QString();
    // Outside the group: ended by its mark, or by the port check.
    QTest::newRow("hands off to a server in a session of its own")
        << "setsid HELPER listen:PORT hold </dev/null >/dev/null 2>&1 &" << true << QString() << QString();
}

void TestProcessService::startJudgesShellThatExits()
{
    QFETCH(QString, command);
    QFETCH(bool, handsOff);
    QFETCH(QString, stopSays);
    QFETCH(QString, failure);
    // The shell has ended and the listener listens when the start is judged.
    const auto f = fixture(timings(10000, 500));
    ServiceConfig config = service(*f, command);
    config.startCommand.replace(QLatin1String("PORT"), QString::number(config.port));
    const Started result = start(*f, config);
    if (!handsOff) {
        QVERIFY(!result.pid);
        QCOMPARE(result.error, failure);
        return;
    }
    QVERIFY2(result.pid, qPrintable(result.error));
    QCOMPARE(listenersOf(f->scanner, config.port), QList<qint32>{*result.pid});

    // The shell has ended; what it left is still the service's to end.
    FdCapture err(STDERR_FILENO);
    QVERIFY(stop(*f, config));
    const QString log = err.text();
    QVERIFY2(log.contains(stopSays), qPrintable(log));
    QVERIFY(QTest::qWaitFor([&] { return !ProcessInfo::isAlive(*result.pid); }, 30000));
    QVERIFY(listenersOf(f->scanner, config.port).isEmpty());
}

void TestProcessService::startTakesNoStrangerOnThePortForItsOwn_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("mark"); // the newcomer's: "", "own" or "other"
    QTest::addColumn<bool>("anotherUser"); // it runs as another user
    QTest::addColumn<bool>("taken");
    QTest::newRow("unmarked, the command failed") << 3 << "" << false << false;
    QTest::newRow("another service's, the command succeeded") << 0 << "other" << false << false;
    QTest::newRow("the service's own") << 3 << "own" << false << true;
    QTest::newRow("unmarked after a clean exit: a container's port") << 0 << "" << false << true;
    // Whoever runs the program, whatever it carries.
    if (TestPrivileges::isRealRoot())
        QTest::newRow("another user's after a clean exit") << 0 << "own" << true << false;
}

// A process that comes to the port while the start command ends is the
// service's only when the start left it, however free the port was before.
void TestProcessService::startTakesNoStrangerOnThePortForItsOwn()
{
    QFETCH(int, exitCode);
    QFETCH(QString, mark);
    QFETCH(bool, anotherUser);
    QFETCH(bool, taken);
    const auto f = fixture(timings(10000, 500));
    ServiceConfig config = service(*f, QStringLiteral("touch 'LAUNCHED'; sleep 1; exit %1").arg(exitCode));
    const QString launched = m_env->root() + "/launched";
    config.startCommand.replace(QLatin1String("LAUNCHED"), launched);
    f->state.config().services().replace(config);
    f->manager->startService(config.id);
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(launched); }, 30000));
    ChildProcess newcomer;
    ChildProcess::Options options;
    options.program = helper();
    options.arguments = {"listen:" + QString::number(config.port), "hold"};
    if (anotherUser) {
        options.arguments = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", helper()} + options.arguments;
        options.program = QStringLiteral("setpriv");
    }
    options.output = ChildProcess::Output::discard;
    if (!mark.isEmpty())
        options.environment = ServiceMark::environment(mark == "own" ? config.id : QUuid::createUuid());
    QVERIFY(newcomer.start(options));
    const auto ended = qScopeGuard([&newcomer] { endChild(&newcomer); });
    QVERIFY(waitForListener(f->scanner, config.port));
    const ServiceRunState answered = settledFrom(*f, config.id, ServiceRunState::starting);
    QVERIFY(newcomer.isRunning());
    const std::optional<qint32> pid = f->state.runs().serviceStatus(config.id)->pid;
    if (taken) {
        QCOMPARE(answered, ServiceRunState::running);
        QCOMPARE(pid, std::optional<qint32>(newcomer.pid()));
        return;
    }
    QCOMPARE(answered, ServiceRunState::error);
    QVERIFY2(!pid, qPrintable(QString::number(pid.value_or(0))));
    QCOMPARE(startFailure(*f, config.id), ProcessService::failedToStartDescription(exitCode));
}

void TestProcessService::startIsUpOnlyOnceItIs_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("upWithoutListenerMs");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("notBeforeMs"); // the answer comes no earlier
    QTest::addColumn<bool>("listening"); // what it answers with listens on the port by then
    QTest::newRow("a server that binds late") << "sleep 1.5; exec HELPER listen:PORT hold" << 60000 << true << 1500
                                              << true;
    QTest::newRow("a worker that never listens") << "exec HELPER hold" << 3000 << true << 3000 << false;
    // As a command that fails at once does on a busy machine.
    QTest::newRow("a failure after the first look")
        << "sleep 1.5; echo 'Error: Cannot find module express' >&2; exit 1" << 60000 << false << 1500 << false;
    QTest::newRow("a launcher whose server binds once it has ended")
        << "setsid HELPER sleep:1500 listen:PORT hold </dev/null >/dev/null 2>&1 & echo done" << 60000 << true << 1500
        << true;
}

// A start is answered as up only once its service listens on its port (its
// process, or what its command handed the work to), or once its process
// has run for a while without (a worker), and as failed when it ends
// without leaving its listener, however late that is.
void TestProcessService::startIsUpOnlyOnceItIs()
{
    QFETCH(QString, command);
    QFETCH(int, upWithoutListenerMs);
    QFETCH(bool, up);
    QFETCH(int, notBeforeMs);
    QFETCH(bool, listening);
    ProcessService::Timings processTimings;
    processTimings.preLaunchMs = 50;
    processTimings.settleMs = 300;
    processTimings.upWithoutListenerMs = upWithoutListenerMs;
    processTimings.handOverMs = 60000;
    processTimings.lookPollMs = 100;
    processTimings.portCheckDelayMs = 200;
    const auto f = fixture(processTimings);
    ServiceConfig config = service(*f, command);
    config.startCommand.replace(QLatin1String("PORT"), QString::number(config.port));
    QElapsedTimer clock;
    clock.start();
    const Started result = start(*f, config);
    const qint64 answeredMs = clock.elapsed();
    QVERIFY2(answeredMs >= notBeforeMs, qPrintable(QString::number(answeredMs)));
    if (!up) {
        QVERIFY2(!result.pid, qPrintable(QString::number(result.pid.value_or(0))));
        QCOMPARE(result.error, ProcessService::failedToStartDescription(1));
        return;
    }
    QVERIFY2(result.pid, qPrintable(result.error));
    if (listening)
        QCOMPARE(listenersOf(f->scanner, config.port), QList<qint32>{*result.pid});
    QVERIFY(stop(*f, config));
    QVERIFY(QTest::qWaitFor([&] { return !ProcessInfo::isAlive(*result.pid); }, 30000));
}

void TestProcessService::takeUpBelievesOnlyTheServicesOwnProcess_data()
{
    QTest::addColumn<QString>("mark");   // the process's: "own", "other" or ""
    // "live", "ended" (of a shell that has ended), "none", or "no folder"
    // (the output folder has gone too)
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("holds");  // of the service: "port", "group" (the recorded one) or "nothing"
    QTest::addColumn<bool>("byMark");    // the processes that carry the mark are looked for
    QTest::addColumn<bool>("taken");
    QTest::newRow("recorded, with the mark") << "own" << "live" << "nothing" << false << true;
    QTest::newRow("recorded, without a mark") << "" << "live" << "nothing" << true << false;
    QTest::newRow("recorded, with another service's mark") << "other" << "live" << "nothing" << true << false;
    // A start the program was killed during, before its record was written.
    QTest::newRow("not recorded, with the mark, on its port") << "own" << "none" << "port" << true << true;
    // A helper a start command left behind (a watcher, a build daemon).
    QTest::newRow("not recorded, with the mark, holding nothing") << "own" << "none" << "nothing" << true << false;
    // The server a start command left once it had ended.
    QTest::newRow("the record of its ended shell, on its port") << "own" << "ended" << "port" << true << true;
    QTest::newRow("the record of its ended shell, in its group") << "own" << "ended" << "group" << true << true;
    QTest::newRow("the record of its ended shell, holding nothing") << "own" << "ended" << "nothing" << true << false;
    // The state folder was cleared, or the run that started it had another.
    QTest::newRow("no output folder, on its port") << "own" << "no folder" << "port" << true << true;
    // Another copy of the program runs the same services from a
    // configuration of its own: the same id, another home.
    QTest::newRow("not recorded, another copy's mark, on its port") << "another copy" << "none" << "port" << true << false;
    // The version before marked with the id alone: believed where its
    // record names the process, never found by a look.
    QTest::newRow("recorded, the former mark") << "former" << "live" << "nothing" << false << true;
    QTest::newRow("not recorded, the former mark, on its port") << "former" << "none" << "port" << true << false;
    // The look through all processes read a number given to an unmarked
    // process since: it is not taken for the marked one.
    QTest::newRow("a look that read another process, on its port") << "stale look" << "none" << "port" << true << false;
    if (TestPrivileges::isRealRoot())
        QTest::newRow("recorded in another user's file") << "own" << "foreign" << "nothing" << false << false;
}

// A process is taken up as the service's only when it carries the
// service's mark: a record naming another process is not believed, nor is
// a record another user wrote, and a stop the earlier run had under way
// ("<id>.stop") is then not finished on it. A process with the mark that
// holds something of the service (its port, a place in the recorded group)
// is taken up, recorded or not, and recorded at once; one that holds
// nothing of it is not the service.
void TestProcessService::takeUpBelievesOnlyTheServicesOwnProcess()
{
    QFETCH(QString, mark);
    QFETCH(QString, record);
    QFETCH(QString, holds);
    QFETCH(bool, byMark);
    QFETCH(bool, taken);
    const auto f = fixture(timings(500, 500));
    const ServiceConfig config = service(*f, "exec HELPER hold");
    ChildProcess process;
    ChildProcess::Options options;
    options.program = helper();
    options.arguments = {"hold"};
    if (holds == "port")
        options.arguments = {"listen:" + QString::number(config.port), "hold"};
    if (holds == "group") {
        // Its shell is the leader of the group, and ends before the take-up.
        options.program = QStringLiteral("/bin/sh");
        options.arguments = {QStringLiteral("-c"), QStringLiteral("\"$0\" hold & wait"), helper()};
    }
    options.output = ChildProcess::Output::discard;
    if (mark == "own" || mark == "other")
        options.environment = ServiceMark::environment(mark == "own" ? config.id : QUuid::createUuid());
    else if (mark == "another copy")
        options.environment = ServiceMark::environment(config.id, ServiceMark::homeOf(QDir::tempPath() + "/elsewhere"));
    else if (mark == "former")
        options.environment = ServiceMark::environment(config.id, {});
    QVERIFY(process.start(options));
    const auto ended = qScopeGuard([&process] { endChild(&process); });
    qint32 target = process.pid();
    ProcessToEnd member;
    const auto endMember = qScopeGuard([&member] { member.kill(); });
    if (holds == "group") {
        QVERIFY(QTest::qWaitFor([&] { return ProcessInfo::liveGroupMembers(process.pid()).size() == 2; }, 30000));
        target = ProcessInfo::liveGroupMembers(process.pid()).constLast();
        member = ProcessToEnd::of(target);
    }
    // Its environment is the one given once it runs the helper.
    QVERIFY(waitUntilRuns(target, helper()));
    if (holds == "port")
        QVERIFY(waitForListener(f->scanner, config.port));

    const QString folder = f->processes.files().folder;
    if (record == "no folder")
        QVERIFY(QDir(folder).removeRecursively());
    else
        QVERIFY(makeOutputFolder(folder));
    const QString recordPath = f->processes.files().recordPath(config.id);
    const auto writeFile = [](const QString &path, const QByteArray &text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    qint32 recorded = target;
    if (record == "ended" && holds == "group") {
        recorded = process.pid();
        const std::optional<quint64> startedAt = ProcessInfo::startTime(recorded);
        QVERIFY(process.signalProcess(SIGKILL));
        QVERIFY(QTest::qWaitFor([&] { return !process.isRunning(); }, 30000));
        QVERIFY(writeFile(recordPath, QByteArray::number(recorded) + ' ' + QByteArray::number(startedAt.value_or(1))));
    } else if (record == "ended") {
        auto shell = startHelper({"exit:0"});
        recorded = shell->pid();
        const std::optional<quint64> startedAt = ProcessInfo::startTime(recorded);
        QVERIFY(QTest::qWaitFor([&] { return !shell->isRunning(); }, 30000));
        QVERIFY(writeFile(recordPath, QByteArray::number(recorded) + ' ' + QByteArray::number(startedAt.value_or(1))));
    } else if (record == "live" || record == "foreign") {
        QVERIFY(writeFile(recordPath, QByteArray::number(recorded) + ' '
                                          + QByteArray::number(*ProcessInfo::startTime(recorded)) + '\n'));
    }
    if (record == "foreign")
        QCOMPARE(::chown(QFile::encodeName(recordPath).constData(), 65534, 65534), 0);
    const QString stopMark = QString(recordPath).replace(QLatin1String(".pid"), QLatin1String(".stop"));
    const bool stopMarked = record != "no folder";
    if (stopMarked)
        QVERIFY(writeFile(stopMark, QByteArray::number(recorded) + '\n'));

    const QHash<QUuid, quint16> ports{{config.id, quint16(config.port)}};
    QList<ServiceMark::Marked> marked = byMark ? ServiceMark::processes(ports).value(config.id) : QList<ServiceMark::Marked>();
    if (mark == "stale look")
        marked = {{target, *ProcessInfo::startTime(target), target, true, true}};
    const ProcessService::TakeUpResult result = f->processes.takeUp(config, {}, {}, false, marked);
    QVERIFY(ProcessInfo::isAlive(target));
    QVERIFY(!result.endedPid);
    if (!taken) {
        QVERIFY2(!result.pid, qPrintable(QString::number(result.pid.value_or(0))));
        QVERIFY(!result.stopAsked);
        QVERIFY(!f->processes.hasLiveProcess(config.id));
        // Another user's file is left as it is; one of this user's that
        // names another process is gone.
        QCOMPARE(QFile::exists(recordPath), record == "foreign");
        return;
    }
    QCOMPARE(result.pid, std::optional<qint32>(target));
    // The stop marked was one of the recorded process's alone.
    QCOMPARE(result.stopAsked, stopMarked && recorded == target);
    QCOMPARE(QFile::exists(stopMark), stopMarked && recorded == target);
    QFile written(recordPath);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll().split(' ').value(0).toInt(), target);
}

void TestProcessService::takeUpFinishesOnlyTheStopOfWhatItTakes_data()
{
    // The ".stop" mark: "{pid}" and "{boot}" stand for the process's and this
    // boot's, "{now}" for the kernel's clock of start times now and "{before}"
    // for 5 s before the process began.
    QTest::addColumn<QString>("stop");
    QTest::addColumn<bool>("asked");
    QTest::newRow("its leader") << "{pid}" << true;
    QTest::newRow("its leader, asked in this boot") << "{pid} {now} {boot}" << true;
    QTest::newRow("another leader, asked in this boot") << "1{pid} {now} {boot}" << false;
    QTest::newRow("its leader, asked in another boot") << "{pid} {now} 0f0e0d0c-0b0a-0908-0706-050403020100" << false;
    // A stop of an earlier process that had the same number in this boot.
    QTest::newRow("its number, asked before it began") << "{pid} {before} {boot}" << false;
}

// A stop the earlier run had under way is finished at the take-up only when
// its mark is of the process taken up: one left by another leader's stop,
// before the machine started again, or before this process began (of one
// that had its number), is stale and goes.
void TestProcessService::takeUpFinishesOnlyTheStopOfWhatItTakes()
{
    QFETCH(QString, stop);
    QFETCH(bool, asked);
    const auto f = fixture(timings(500, 500));
    const ServiceConfig config = service(*f, "exec HELPER hold");
    ChildProcess process;
    ChildProcess::Options options;
    options.program = helper();
    options.arguments = {"hold"};
    options.output = ChildProcess::Output::discard;
    options.environment = ServiceMark::environment(config.id);
    QVERIFY(process.start(options));
    const auto ended = qScopeGuard([&process] { endChild(&process); });
    QVERIFY(waitUntilRuns(process.pid(), helper()));
    QVERIFY(makeOutputFolder(f->processes.files().folder));
    const QString recordPath = f->processes.files().recordPath(config.id);
    const QString stopMark = recordPath.chopped(4) + ".stop";
    const auto writeFile = [](const QString &path, const QString &text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8() + '\n') == text.toUtf8().size() + 1;
    };
    QVERIFY(writeFile(recordPath, QStringLiteral("%1 %2").arg(process.pid()).arg(*ProcessInfo::startTime(process.pid()))));
    const quint64 began = *ProcessInfo::startTime(process.pid());
    const quint64 fiveSeconds = 5 * quint64(::sysconf(_SC_CLK_TCK));
    QVERIFY(writeFile(stopMark, QString(stop)
                                    .replace(QLatin1String("{pid}"), QString::number(process.pid()))
                                    .replace(QLatin1String("{now}"), QString::number(ProcessInfo::ticksNow().value_or(began)))
                                    .replace(QLatin1String("{before}"), QString::number(began > fiveSeconds ? began - fiveSeconds : 0))
                                    .replace(QLatin1String("{boot}"), QString::fromLatin1(ProcessInfo::bootId().value_or("none")))));

    const ProcessService::TakeUpResult result = f->processes.takeUp(config, {});
    QCOMPARE(result.pid, std::optional<qint32>(process.pid()));
    QCOMPARE(result.stopAsked, asked);
    QCOMPARE(QFile::exists(stopMark), asked);
}

void TestProcessService::startFreesStalePortAndReportsLaunchFailure()
{
    const auto f = fixture(timings(500, 500));
    ServiceConfig config = service(*f, "exec HELPER listen:PORT hold");
    config.startCommand.replace(QLatin1String("PORT"), QString::number(config.port));
    auto stale = startHelper({"listen:" + QString::number(config.port), "hold"});
    QVERIFY(waitForListener(f->scanner, config.port));
    const Started result = start(*f, config);
    QVERIFY2(result.pid, qPrintable(result.error));
    QVERIFY(QTest::qWaitFor([&] { return !stale->isRunning(); }, 30000));
    QVERIFY(waitForListener(f->scanner, config.port));
    QCOMPARE(listenersOf(f->scanner, config.port), QList<qint32>{*result.pid});
    QVERIFY(stop(*f, config));

    config.workingDirectory = m_env->root() + "/missing";
    const Started failed = start(*f, config);
    QVERIFY(!failed.pid);
    QCOMPARE(f->runState(config.id), ServiceRunState::error);
    QVERIFY(!failed.error.isEmpty());
}

void TestProcessService::stopSignalsOnlyTheRegisteredShell()
{
    // Another process of ours stands for a recycled pid: it must survive.
    auto bystander = startHelper({"hold"});
    const auto f = fixture(timings(500, 500));
    const ServiceConfig config = service(*f, "exec HELPER hold");
    const Started result = start(*f, config);
    QVERIFY(result.pid);
    // The service is shown running with the other process.
    f->state.runs().setRunState(config.id, ServiceRunState::running, bystander->pid());
    FdCapture err(STDERR_FILENO);
    QVERIFY(stop(*f, config));
    const QString log = err.text();
    QVERIFY2(log.contains(QStringLiteral("stop(api): pid %1 does NOT match stored Process.processIdentifier %2")
                              .arg(bystander->pid())
                              .arg(*result.pid)),
             qPrintable(log));
    QVERIFY(bystander->isRunning());
    QVERIFY(QTest::qWaitFor([&] { return !ProcessInfo::isAlive(*result.pid); }, 30000)); // its direct SIGTERM
    endChild(bystander.get());
}

void TestProcessService::stopCommandThatHangsIsKilled()
{
    // The stop command has started its sleeper when it is ended.
    const auto f = fixture(timings(500, 10000));
    ServiceConfig config = service(*f, "exit 0");
    const QString pidFile = m_env->root() + "/stop.pid";
    config.stopCommand = QStringLiteral("sleep 300 & echo $! > '%1'; wait").arg(pidFile);
    f->state.config().services().replace(config);
    FdCapture err(STDERR_FILENO);
    QVERIFY(stop(*f, config));
    QVERIFY(err.text().contains("stop(api): stop command still running after 10 s; killed its process group"));
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const qint32 sleeper = file.readAll().trimmed().toInt();
    QVERIFY(sleeper > 0);
    QVERIFY(QTest::qWaitFor([&] { return !ProcessInfo::isAlive(sleeper); }, 30000));
}

namespace {

// The state letter of /proc/<pid>/stat; 0 when there is no such process.
char processState(qint32 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 ? 0 : stat.at(close + 2);
}

qint32 readPid(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

// Why the next pid cannot be chosen here (ns_last_pid, in this folder's own
// process-number namespace only: in any other, the numbers handed out again
// would go to processes of other tests); empty when it can.
QString whyNoNextPid()
{
    if (!qEnvironmentVariableIsSet("ZORLA_TEST_OWN_PID_NAMESPACE")) {
        const QString refused = qEnvironmentVariable("ZORLA_TEST_NO_PID_NAMESPACE");
        return QStringLiteral("setting the next pid needs a pid namespace of the tests' own: ")
            + (refused.isEmpty() ? TestPrivileges::notRootHere(QStringLiteral("a pid namespace"))
                                 : QStringLiteral("the kernel refused one (%1)").arg(refused));
    }
    QFile last(QStringLiteral("/proc/sys/kernel/ns_last_pid"));
    if (!last.open(QIODevice::ReadOnly))
        return QStringLiteral("no /proc/sys/kernel/ns_last_pid here");
    const QByteArray number = last.readAll().trimmed();
    QFile next(last.fileName());
    // Unbuffered: the kernel's refusal comes with the write itself.
    if (next.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && next.write(number) == number.size())
        return {};
    return TestPrivileges::notRootHere(QStringLiteral("setting the next pid"));
}

// A new group leader that got `pid` for its own, when the kernel would give
// that number out within `ms`: the next pid is set through ns_last_pid
// (see whyNoNextPid), and other processes may take it first.
std::unique_ptr<ChildProcess> leaderWithPid(qint32 pid, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QFile next(QStringLiteral("/proc/sys/kernel/ns_last_pid"));
        if (!next.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || next.write(QByteArray::number(pid - 1)) <= 0)
            return nullptr;
        next.close();
        auto child = startHelper({"hold"});
        if (child->pid() == pid)
            return child;
        endChild(child.get());
    }
    return nullptr;
}

} // namespace

void TestProcessService::stopNeverFollowsAGroupNumberGivenAway()
{
    if (const QString why = whyNoNextPid(); !why.isEmpty())
        QSKIP(qPrintable(why));
    ProcessService::Timings processTimings;
    processTimings.preLaunchMs = 50;
    processTimings.settleMs = 500;
    processTimings.upWithoutListenerMs = 500;
    processTimings.portCheckDelayMs = 6000; // the stop first looks at the group after this
    processTimings.stopCommandLimitMs = 500;
    processTimings.killGraceMs = 8000;
    processTimings.killSettleMs = 300;
    processTimings.endPollMs = 50;
    const auto f = fixture(processTimings);
    // The leader ends at the SIGTERM and leaves its group empty; a process in
    // a session of its own keeps the output open, so the service's process
    // object lives on.
    const QString keptFile = m_env->root() + "/kept.pid";
    const ServiceConfig config = service(*f, QStringLiteral("setsid sleep 300 & echo $! > '%1'; wait").arg(keptFile));
    const Started result = start(*f, config);
    QVERIFY2(result.pid, qPrintable(result.error));
    const qint32 leader = *result.pid;
    QVERIFY(QTest::qWaitFor([&] { return readPid(keptFile) > 0; }, 30000));
    // The stop may end it too (it carries the service's mark): then its
    // number is free, and this test hands numbers out again.
    const auto endKept = qScopeGuard([kept = ProcessToEnd::of(readPid(keptFile))] { kept.kill(); });

    f->manager->stopService(config.id);
    QVERIFY(QTest::qWaitFor([&] { return processState(leader) == 0 || processState(leader) == 'Z'; }, 30000));
    // Another program's new group takes the number, if the kernel gives it out.
    std::unique_ptr<ChildProcess> stranger = leaderWithPid(leader, 4000);
    QVERIFY2(stranger || ProcessInfo::isAlive(leader), "the number was given out and no stranger took it");
    // Nothing outlived it.
    QCOMPARE(settledFrom(*f, config.id, ServiceRunState::stopping), ServiceRunState::stopped);
    if (stranger) {
        QVERIFY2(stranger->isRunning(), "the stop ended a process that took the service's old number");
        endChild(stranger.get());
    }
}

// A record naming a leader that has ended (by its start time) and a stop
// mark of this boot asking after every member started: what is left of
// that group is followed, but only members that carry the service's mark
// are its own. A live group of the same number without the mark (the
// files were forged, or the number went to a stranger) is never signalled.
void TestProcessService::stopOfAnEndedLeaderSignalsOnlyMarkedMembers()
{
    const auto f = fixture(timings(500, 500, 1000));
    const ServiceConfig config = service(*f, QString());
    ChildProcess group;
    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QStringLiteral("-c"), QStringLiteral("sleep 300 & wait")};
    options.output = ChildProcess::Output::discard;
    QVERIFY(group.start(options));
    const auto ended = qScopeGuard([&group] { endChild(&group); });
    QVERIFY(QTest::qWaitFor([&] { return ProcessInfo::liveGroupMembers(group.pid()).size() == 2; }, 30000));
    const QList<qint32> members = ProcessInfo::liveGroupMembers(group.pid());

    QVERIFY(makeOutputFolder(f->processes.files().folder));
    const QString recordPath = f->processes.files().recordPath(config.id);
    QFile record(recordPath);
    QVERIFY(record.open(QIODevice::WriteOnly));
    record.write(QByteArray::number(group.pid()) + ' ' + QByteArray::number(*ProcessInfo::startTime(group.pid()) + 1) + '\n');
    record.close();
    QFile mark(recordPath.chopped(4) + ".stop");
    QVERIFY(mark.open(QIODevice::WriteOnly));
    mark.write(QByteArray::number(group.pid()) + ' ' + QByteArray::number(*ProcessInfo::ticksNow() + 360000) + ' '
               + ProcessInfo::bootId().value_or("none") + '\n');
    mark.close();

    // The stop the run before asked for is finished at the take-up, on
    // nothing taken up.
    QVERIFY(f->manager->takeUpRunningService(config.id));
    QVERIFY(!f->state.runs().serviceStatus(config.id)->pid);
    QCOMPARE(settledFrom(*f, config.id, ServiceRunState::stopping), ServiceRunState::stopped);
    QCOMPARE(ProcessInfo::liveGroupMembers(group.pid()), members);
    QVERIFY(!QFile::exists(recordPath));
}

// The stop reads only the members it has seen, until they have all gone:
// one that joined the group meanwhile (started by a member that then
// ended) is found then, and the group is not judged ended while it runs.
void TestProcessService::stopFollowsAMemberThatJoinsWhileItFollows()
{
    // The member must join before the grace ends in SIGKILL: on a busy
    // machine the leader's end, the test's look and the join take seconds.
    const auto f = fixture(timings(500, 500, 20000));
    const QString go = m_env->root() + "/go";
    const QString joinedFile = m_env->root() + "/joined.pid";
    const ServiceConfig config = service(*f, 
        QStringLiteral("(trap '' TERM; while [ ! -e '%1' ]; do sleep 0.05; done; "
                       "(trap '' TERM; exec sleep 300) & echo $! > '%2') & wait")
            .arg(go, joinedFile));
    const Started result = start(*f, config);
    QVERIFY2(result.pid, qPrintable(result.error));
    const qint32 leader = *result.pid;
    QVERIFY(QTest::qWaitFor([&] { return ProcessInfo::liveGroupMembers(leader).size() == 2; }, 30000));
    f->manager->stopService(config.id);
    // Its first member is seen alone, then starts the next and ends.
    QVERIFY(QTest::qWaitFor([&] { return !ProcessInfo::liveGroupMembers(leader).contains(leader); }, 30000));
    QTest::qWait(1000);
    QFile(go).open(QIODevice::WriteOnly);
    qint32 joined = 0;
    QVERIFY(QTest::qWaitFor([&] { return (joined = readPid(joinedFile)) > 0; }, 30000));
    const auto endJoined = qScopeGuard([joined = ProcessToEnd::of(joined)] { joined.kill(); });
    QCOMPARE(settledFrom(*f, config.id, ServiceRunState::stopping), ServiceRunState::stopped);
    QVERIFY2(!ProcessInfo::liveGroupMembers(leader).contains(joined), "the member that joined outlived the stop");
}

void TestProcessService::stopSignalsTheGroupItMade()
{
    const auto f = fixture(timings(500, 500));
    const ServiceConfig first = service(*f, "exec sleep 300");
    const Started a = start(*f, first);
    QVERIFY2(a.pid, qPrintable(a.error));
    // The second one's process moves into the first one's group.
    const ServiceConfig second = service(*f,
        QStringLiteral("exec perl -e 'use POSIX; setpgid(0, %1) or die \"setpgid: $!\"; exec \"sleep\", \"300\"'")
            .arg(*a.pid));
    const Started b = start(*f, second);
    QVERIFY2(b.pid, qPrintable(b.error));
    QVERIFY(QTest::qWaitFor([&] { return ProcessInfo::processGroup(*b.pid) == a.pid; }, 30000));

    QVERIFY(stop(*f, second));
    QVERIFY(QTest::qWaitFor([&] { return !ProcessInfo::isAlive(*b.pid); }, 30000));
    QVERIFY2(ProcessInfo::isAlive(*a.pid) && processState(*a.pid) != 'Z', "the other service's group was signalled");
    QCOMPARE(f->runState(first.id), ServiceRunState::running);
    QVERIFY(stop(*f, first));
}

// A process a former run started cannot be held after its end: once its
// leader has ended, the stop still ends the members that were there before
// it asked.
TestProcessService::LeftMember TestProcessService::startLeavingAMember(ManagerFixture &f)
{
    const QString memberFile = m_env->root() + "/member.pid";
    LeftMember started{
        service(f, QStringLiteral("(trap '' TERM; exec sleep 300) & echo $! > '%1'; wait").arg(memberFile)), {}, 0};
    started.started = start(f, started.config);
    if (started.started.pid
        && (!QTest::qWaitFor([&] { return (started.member = readPid(memberFile)) > 0; }, 30000)
            || !waitUntilHandles(started.member)))
        started.member = 0;
    return started;
}

void TestProcessService::stopOfATakenUpServiceEndsWhatIsLeftOfItsGroup()
{
    const auto f = fixture(timings(500, 500));
    const auto [config, started, member] = startLeavingAMember(*f);
    QVERIFY2(started.pid, qPrintable(started.error));
    QVERIFY(member > 0);

    // A later run of the program, over the same files.
    ProcessService::Timings laterTimings;
    laterTimings.portCheckDelayMs = 200;
    laterTimings.killGraceMs = 1500;
    laterTimings.killSettleMs = 300;
    laterTimings.endPollMs = 50;
    ManagerFixture later(laterTimings, f->processes.files());
    later.state.config().services().append(config);
    QVERIFY(later.manager->takeUpRunningService(config.id));
    QCOMPARE(later.state.runs().serviceStatus(config.id)->pid, started.pid);
    QVERIFY(stop(later, config));
    QVERIFY(QTest::qWaitFor([&] { return !ProcessInfo::isAlive(member); }, 30000));
}

// A taken-up leader that ends at once at its SIGTERM: the rest of its
// group has its own SIGTERM too, to end the way it does when asked, rather
// than only the SIGKILL after the grace.
void TestProcessService::stopOfATakenUpServiceAsksItsWholeGroup()
{
    const auto f = fixture(timings(500, 500, 60000));
    const QString folder = f->processes.files().folder;
    QVERIFY(makeOutputFolder(folder));
    // Whether the leader's end comes before the stop looks at the group is
    // a matter of timing: several rounds make a miss show.
    for (int round = 0; round < 20; ++round) {
        const QString memberFile = m_env->root() + QStringLiteral("/member-%1.pid").arg(round);
        const QString asked = m_env->root() + QStringLiteral("/asked-%1").arg(round);
        const ServiceConfig config = service(*f, QString());
        ChildProcess leader;
        ChildProcess::Options options;
        options.program = QStringLiteral("sh");
        options.arguments = {QStringLiteral("-c"),
                             QStringLiteral("(trap 'echo > \"%1\"; exit 0' TERM; while :; do sleep 0.05; done) & "
                                            "echo $! > '%2'; exec sleep 300")
                                 .arg(asked, memberFile)};
        options.output = ChildProcess::Output::discard;
        options.environment = ServiceMark::environment(config.id);
        QVERIFY(leader.start(options));
        const auto ended = qScopeGuard([&leader] { endChild(&leader); });
        qint32 member = 0;
        QVERIFY(QTest::qWaitFor([&] { return (member = readPid(memberFile)) > 0; }, 30000));
        QVERIFY(waitUntilHandles(member));
        QVERIFY(waitUntilRuns(leader.pid(), QStringLiteral("sleep")));

        // A run before this one started it and recorded it.
        QFile record(f->processes.files().recordPath(config.id));
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.write(QByteArray::number(leader.pid()) + ' ' + QByteArray::number(*ProcessInfo::startTime(leader.pid())));
        record.close();
        QVERIFY(f->manager->takeUpRunningService(config.id));
        QCOMPARE(f->state.runs().serviceStatus(config.id)->pid, std::optional<qint32>(leader.pid()));
        f->manager->stopService(config.id);
        QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(asked); }, 10000),
                 qPrintable(QStringLiteral("round %1: the rest of the group had no SIGTERM").arg(round)));
        QVERIFY(QTest::qWaitFor([&] { return f->runState(config.id) != ServiceRunState::stopping; }, 30000));
    }
}

// A launch starts its processes on a thread of their own; a stop asked
// meanwhile ends what it starts, as if the start had been made at once, and
// the start, called off, is not answered: the service never runs again.
void TestProcessService::stopWhileTheLaunchIsUnderWayEndsWhatItStarts()
{
    const auto f = fixture(timings(2000, 500));
    const ServiceConfig config = service(*f, "exec sleep 300");
    bool stopAsked = false;
    bool runningAfterTheStop = false;
    connect(&f->state.runs(), &ServiceRuns::serviceChanged, this, [&](const QUuid &id) {
        runningAfterTheStop |= stopAsked && id == config.id && f->runState(id) == ServiceRunState::running;
    });
    FdCapture err(STDERR_FILENO);
    f->manager->startService(config.id);
    // The output file is made in the turn the processes are asked for; the
    // stop comes in the next turn, while they are being started.
    const QString output = f->processes.files().outputPath(config.id);
    QTimer look;
    look.setInterval(0);
    connect(&look, &QTimer::timeout, this, [&] {
        if (!QFile::exists(output))
            return;
        look.stop();
        QCOMPARE(f->runState(config.id), ServiceRunState::starting);
        stopAsked = true;
        f->manager->stopService(config.id);
    });
    look.start();
    QVERIFY(QTest::qWaitFor([&] { return stopAsked && f->runState(config.id) == ServiceRunState::stopped; }, 60000));
    const QString log = err.text();
    const QRegularExpression signalled(QStringLiteral("stop\\(api\\): sent SIGTERM to process group (\\d+)"));
    const QRegularExpressionMatch match = signalled.match(log);
    QVERIFY2(match.hasMatch(), qPrintable(log));
    QVERIFY(!ProcessInfo::isAlive(match.captured(1).toInt()));
    QVERIFY(!QFile::exists(f->processes.files().recordPath(config.id)));
    // Past the start's judgement, had it not been called off.
    QTest::qWait(2500);
    QVERIFY(!runningAfterTheStop);
    QCOMPARE(f->runState(config.id), ServiceRunState::stopped);
}

void TestProcessService::startWaitsUntilTheStoppedGroupHasEnded_data()
{
    QTest::addColumn<bool>("restart");
    // Carried out once the stop has ended the service.
    QTest::newRow("a start asked while it stops") << false;
    // Its stop given up on at once: the start itself waits for the group.
    QTest::newRow("a restart whose stop runs out of time") << true;
}

// A start while a stop still follows what is left of the service's group
// (its leader ended at SIGTERM, a member ignores it) waits for its end: the
// two runs' members never run side by side.
void TestProcessService::startWaitsUntilTheStoppedGroupHasEnded()
{
    QFETCH(bool, restart);
    const auto f = fixture(timings(500, 500, 2500), restart ? 1 : 100);
    const QString members = m_env->root() + "/members";
    const ServiceConfig config =
        service(*f, QStringLiteral("(trap '' TERM; exec sleep 300) & echo $! >> '%1'; wait").arg(members));
    const auto endMembers = qScopeGuard([&] {
        QFile file(members);
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &pid : file.readAll().split('\n'))
                if (pid.toInt() > 0)
                    ::kill(pid.toInt(), SIGKILL);
    });
    const Started first = start(*f, config);
    QVERIFY2(first.pid, qPrintable(first.error));
    qint32 member = 0;
    QVERIFY(QTest::qWaitFor([&] { return (member = readPid(members)) > 0; }, 30000));
    QVERIFY(waitUntilHandles(member));
    f->manager->stopService(config.id);
    QVERIFY(QTest::qWaitFor([&] { return processState(*first.pid) == 0 || processState(*first.pid) == 'Z'; }, 30000));
    QVERIFY(ProcessInfo::isAlive(member));
    QCOMPARE(f->runState(config.id), ServiceRunState::stopping);

    bool sideBySide = false;
    QTimer look;
    look.setInterval(10);
    connect(&look, &QTimer::timeout, this, [&] {
        QFile file(members);
        const bool second = file.open(QIODevice::ReadOnly) && file.readAll().count('\n') > 1;
        sideBySide |= second && processState(member) != 0 && processState(member) != 'Z';
    });
    look.start();
    if (restart)
        f->manager->restartService(config.id);
    else
        f->manager->startService(config.id);
    QVERIFY(QTest::qWaitFor([&] { return f->runState(config.id) != ServiceRunState::stopping; }, 30000));
    const ServiceRunState answered = settledFrom(*f, config.id, ServiceRunState::starting);
    look.stop();
    QCOMPARE(answered, ServiceRunState::running);
    QVERIFY(f->state.runs().serviceStatus(config.id)->pid != first.pid);
    QVERIFY2(!sideBySide, "the new run's member started beside the old one");
    QVERIFY(!ProcessInfo::isAlive(member) || processState(member) == 'Z');
    QVERIFY(stop(*f, config));
}

// Who adopts orphans and who handles SIGCHLD is the program's to say, where
// it is made: a runner of services changes neither.
void TestProcessService::aRunnerOfServicesSetsNoProcessWidePolicy()
{
    ProcessFamily::stopAdopting();
    struct sigaction before {};
    QCOMPARE(::sigaction(SIGCHLD, nullptr, &before), 0);
    QTemporaryDir outputs;
    ProcessService::Files files = ProcessService::standardFiles();
    files.folder = outputs.path();
    PortScannerService scanner;
    PortKiller killer(&scanner);
    const ProcessService processes(&scanner, &killer, ProcessService::Timings(), files);
    QCoreApplication::processEvents();
    QVERIFY(!ProcessFamily::adoptsOrphans());
    struct sigaction now {};
    QCOMPARE(::sigaction(SIGCHLD, nullptr, &now), 0);
    QVERIFY(now.sa_handler == before.sa_handler);
    QCOMPARE(now.sa_flags, before.sa_flags);
}

ZORLA_TEST(TestProcessService)
// The mark that a stop is under way (for a later run, should this one be
// killed meanwhile) is there while the process outlives its SIGTERM, and
// gone once it has ended: its removal never overtakes its writing.
void TestProcessService::stopMarkStaysWhileTheStopIsUnderWay()
{
    const auto f = fixture(timings(500, 30000, 3000));
    const ServiceConfig config = service(*f, QStringLiteral("trap '' TERM; while :; do sleep 0.1; done"));
    const Started started = start(*f, config);
    QVERIFY2(started.pid, qPrintable(started.error));
    const QString mark = f->processes.files().folder + QLatin1Char('/')
        + config.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".stop");
    QVERIFY(!QFile::exists(mark));
    f->manager->stopService(config.id);
    const auto done = [&] { return f->runState(config.id) != ServiceRunState::stopping; };
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(mark) || done(); }, 30000));
    QVERIFY2(!done(), "the stop ended before its mark was there");
    QVERIFY(QTest::qWaitFor(done, 60000));
    QVERIFY(!ProcessInfo::isAlive(*started.pid));
    QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(mark); }, 10000));
    QTest::qWait(500);
    QVERIFY2(!QFile::exists(mark), "the mark came back after its removal");
}

// A run's end removes the service's record and stop mark only while they
// are its own: a later start of the service may have written its own under
// the same names meanwhile (while a stop still followed the earlier run's
// group, or before its end came), and that record is what the next launch
// takes up.
void TestProcessService::endOfAnEarlierRunLeavesTheLaterRecord_data()
{
    QTest::addColumn<bool>("stopFollows");
    QTest::newRow("its stop follows its group") << true;
    QTest::newRow("an end nobody asked for") << false;
}

void TestProcessService::endOfAnEarlierRunLeavesTheLaterRecord()
{
    QFETCH(bool, stopFollows);
    const auto f = fixture(timings(500, 500));
    const ServiceConfig config = service(*f, "exec sleep 300");
    const ServiceFiles files = f->processes.files();
    QObject owner;
    const auto launch = [&]() -> QPointer<HeldProcess> {
        std::optional<QPointer<HeldProcess>> landed;
        ServiceLaunch::launch(config, files, {}, &owner, [&](HeldProcess *process, const QString &error) {
            if (!process)
                qWarning("launch failed: %s", qPrintable(error));
            landed = process;
        });
        return QTest::qWaitFor([&] { return landed.has_value(); }, 60000) ? *landed : nullptr;
    };
    const auto ended = [](const QPointer<HeldProcess> &process) {
        return QTest::qWaitFor([&] { return !process || !process->isRunning(); }, 30000);
    };
    const auto text = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QString record = files.recordPath(config.id);
    const QString mark = files.folder + QLatin1Char('/') + config.id.toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".stop");

    const QPointer<HeldProcess> earlier = launch();
    QVERIFY(earlier);
    if (stopFollows)
        earlier->groupEndAsked();
    const QPointer<HeldProcess> later = launch();
    QVERIFY(later);
    const QByteArray laterRecord = text(record);
    QVERIFY2(laterRecord.startsWith(QByteArray::number(later->pid()) + ' '), laterRecord.constData());
    later->groupEndAsked();
    const QByteArray laterMark = text(mark);
    QVERIFY2(laterMark.startsWith(QByteArray::number(later->pid()) + ' '), laterMark.constData());

    QVERIFY(earlier->signalGroup(SIGKILL));
    QVERIFY(ended(earlier));
    if (stopFollows)
        earlier->groupJudged(true);
    QCOMPARE(text(record), laterRecord);
    QCOMPARE(text(mark), laterMark);
    // Its mark is read from its environment, which cannot be read while
    // its shell is turning into the command.
    QVERIFY(waitUntilRuns(later->pid(), QStringLiteral("sleep")));
    {
        ProcessService next(&f->scanner, &f->killer, ProcessService::Timings(), files);
        QCOMPARE(next.takeUp(config, {}).pid, std::optional<qint32>(later->pid()));
    }

    // Its own go with its end.
    QVERIFY(later->signalGroup(SIGKILL));
    QVERIFY(ended(later));
    later->groupJudged(true);
    QVERIFY(!QFile::exists(record));
    QVERIFY(!QFile::exists(mark));
}

// A stop that finds nothing held for the service (asked again once the
// stop before was given up on: a Stop, a Restart whose stop ran out of
// time, a Stop while its start waits) still answers only once the group an
// earlier stop follows has ended: until then the service may run.
void TestProcessService::stopFindingNothingWaitsForTheStopBefore()
{
    const auto f = fixture(timings(500, 500, 5000), 1);
    const auto [config, started, member] = startLeavingAMember(*f);
    QVERIFY2(started.pid, qPrintable(started.error));
    QVERIFY(member > 0);
    const auto endMember = qScopeGuard([member = ProcessToEnd::of(member)] { member.kill(); });
    f->manager->stopService(config.id);
    QVERIFY(QTest::qWaitFor([&] { return processState(*started.pid) == 0 || processState(*started.pid) == 'Z'; },
                            30000));
    QVERIFY(ProcessInfo::isAlive(member));
    f->manager->restartService(config.id);
    QVERIFY(QTest::qWaitFor([&] { return f->runState(config.id) == ServiceRunState::starting; }, 30000));
    QVERIFY(ProcessInfo::isAlive(member));

    bool memberGone = false;
    connect(&f->state.runs(), &ServiceRuns::serviceChanged, this, [&](const QUuid &id) {
        if (id == config.id && f->runState(id) == ServiceRunState::stopped)
            memberGone = processState(member) == 0 || processState(member) == 'Z';
    });
    f->manager->stopService(config.id);
    QCOMPARE(settledFrom(*f, config.id, ServiceRunState::stopping), ServiceRunState::stopped);
    QVERIFY2(memberGone, "the second stop answered while the group it waited for still ran");
}

void TestProcessService::anUnusableOutputFolderIsToldInTheUsersLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "en";
    QTest::newRow("French") << "fr";
    QTest::newRow("Japanese") << "ja";
}

// A launch whose folder for service output cannot be used (a file stands in
// its place) fails, saying so in the user's language.
void TestProcessService::anUnusableOutputFolderIsToldInTheUsersLanguage()
{
    QFETCH(QString, language);
    const LanguageTable table(language);
    const auto f = fixture(timings(500, 500));
    const ServiceConfig config = service(*f, "exec sleep 300");
    const ServiceFiles files = f->processes.files();
    QDir(files.folder).removeRecursively();
    QFile inTheWay(files.folder);
    QVERIFY(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    QObject owner;
    std::optional<QString> failure;
    ServiceLaunch::launch(config, files, {}, &owner, [&](HeldProcess *process, const QString &error) {
        QVERIFY(!process);
        failure = error;
    });
    QVERIFY(QTest::qWaitFor([&] { return failure.has_value(); }, 60000));
    const QString told = localized(QStringLiteral("processError.outputFolderUnusable"), {files.folder, QString()});
    QVERIFY2(failure->startsWith(told) && failure->size() > told.size(), qPrintable(*failure));
    QVERIFY(QFileInfo(files.folder).isFile());
}

void TestProcessService::aMarkIsOfTheFolderByWhateverPath_data()
{
    QTest::addColumn<QString>("markedFor"); // the home the process was marked with
    QTest::addColumn<bool>("ours");
    QTest::newRow("this run, through the link") << "this run" << true;
    QTest::newRow("a run that reached the folder by its own path") << "real path" << true;
    QTest::newRow("an earlier build, through the same link") << "link as spelled" << true;
    QTest::newRow("another copy's folder") << "elsewhere" << false;
}

// The configuration folder reached through a link (a linked
// XDG_CONFIG_HOME) is the same copy's: a process marked by a run that
// reached it by another path is this copy's, and so is one an earlier build
// marked with the digest of the path as it spelled it.
void TestProcessService::aMarkIsOfTheFolderByWhateverPath()
{
    QFETCH(QString, markedFor);
    QFETCH(bool, ours);
    TestEnvironment env;
    // The test's XDG_CONFIG_HOME becomes a link to a folder beside it.
    const QString link = QFileInfo(env.configDirectory()).path();
    QVERIFY(QDir(link).removeRecursively());
    const QString real = env.path("real-config");
    QVERIFY(QDir().mkpath(real + QStringLiteral("/ZorlaDaziv")));
    QVERIFY(QFile::link(real, link));
    const auto digest = [](const QString &path) {
        return QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    };
    QCOMPARE(ServiceMark::home(), ServiceMark::homeOf(real + QStringLiteral("/ZorlaDaziv")));
    QByteArray home = ServiceMark::home();
    if (markedFor == "real path")
        home = digest(real + QStringLiteral("/ZorlaDaziv"));
    else if (markedFor == "link as spelled")
        home = digest(link + QStringLiteral("/ZorlaDaziv"));
    else if (markedFor == "elsewhere")
        home = ServiceMark::homeOf(env.path("elsewhere"));

    const QUuid id = QUuid::createUuid();
    ChildProcess process;
    ChildProcess::Options options;
    options.program = helper();
    options.arguments = {"hold"};
    options.output = ChildProcess::Output::discard;
    options.environment = ServiceMark::environment(id, home);
    QVERIFY(process.start(options));
    const auto ended = qScopeGuard([&process] { endChild(&process); });
    QVERIFY(waitUntilRuns(process.pid(), helper()));

    QCOMPARE(ServiceMark::of(process.pid()), ours ? std::optional<QUuid>(id) : std::nullopt);
    const QList<ServiceMark::Marked> found = ServiceMark::processes().value(id);
    QCOMPARE(found.size(), ours ? 1 : 0);
}

#include "tst_ProcessService.moc"
