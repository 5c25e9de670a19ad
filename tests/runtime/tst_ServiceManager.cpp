#include "common/FdCapture.h"
#include "common/LeftProcesses.h"
#include "common/RealRoot.h"
#include "common/SignalDisposition.h"
#include "common/SmallFileSystem.h"
#include "common/StopMarkAsk.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/ChildProcess.h"
#include "platform/ProcessInfo.h"
#include "platform/ProcessTable.h"
#include "runtime/DiagnosticService.h"
#include "runtime/ManagerFixture.h"
#include "runtime/ServiceMark.h"
#include "state/LogAnalytics.h"
#include "l10n/TextLookup.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

using namespace RuntimeFixtures;

class TestServiceManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startLogsLinesByWordsAndNotifies();
    void failedStartRecordsDiagnosisAndNotifies();
    void failedStartTellsTheCauseItsLinesShow_data();
    void failedStartTellsTheCauseItsLinesShow();
    void failedStartSaysWhyOnce_data();
    void failedStartSaysWhyOnce();
    void aNewStartForgetsTheLastFailure();
    void endOfATakenUpProcessIsAnErrorOfUnknownStatus();
    void restartCyclesAndRefusesOverlap();
    void restartOfDeletedServiceEndsItsMark();
    void deletedServiceLinesOnTheirWayAreDropped();
    void stopGivenUpOnLeavesTheRestartedServiceAlone();
    void aStopDuringARestartHasTheLastWord_data();
    void aStopDuringARestartHasTheLastWord();
    void stopDuringStartEndsWhatTheStartStarted_data();
    void stopDuringStartEndsWhatTheStartStarted();
    void stopWaitsUntilTheGroupHasEnded_data();
    void stopWaitsUntilTheGroupHasEnded();
    void whatAStartLeftIsEndedByTheNextAsk_data();
    void whatAStartLeftIsEndedByTheNextAsk();
    void aStopSignalsEachProcessOnceAndOnlyTheServices_data();
    void aStopSignalsEachProcessOnceAndOnlyTheServices();
    void whatALeaderLeftIsLetGoOnceItHasEnded();
    void restartNeverRunsASecondCopy_data();
    void restartNeverRunsASecondCopy();
    void stopWhoseLeaderEndedIsFinishedByTheNextRun_data();
    void stopWhoseLeaderEndedIsFinishedByTheNextRun();
    void whatAnUnaskedEndLeftIsFoundByTheNextRun_data();
    void whatAnUnaskedEndLeftIsFoundByTheNextRun();
    void aRecordThatCannotBeWrittenIsTold_data();
    void aRecordThatCannotBeWrittenIsTold();
    void errorLineDiagnosedOncePerWindow();
    void hungProcessFoundAndFixedThenRestarted();
    void fixGetsValuesAsEnvironmentOnly();
    void portFixEndsListenerNotClient();
    void portFixSparesWhatIsNotTheServices_data();
    void portFixSparesWhatIsNotTheServices();
    void aFixRunsOnceTheServiceHasEnded();
    void asksWhileAFixRuns_data();
    void asksWhileAFixRuns();
    void aFixDuringARestartTakesItsPlace();
    void anEndedFixsCommandIsGoneBeforeAStart_data();
    void anEndedFixsCommandIsGoneBeforeAStart();
    void aFixIsUnderWayFromItsAskToItsEnd_data();
    void aFixIsUnderWayFromItsAskToItsEnd();
    void remoteServiceFailsPlainly();
    void anotherServicesProcessIsNeverEndedForAPort();
    void serverLeftForAnotherServiceIsNeverEndedForAPort();
    void anotherUsersListenerIsNeverEndedForAPort_data();
    void anotherUsersListenerIsNeverEndedForAPort();
    void deletedServiceIsStoppedWithItsProcess();
    void deletedServicesLeaveNoEntryBehind();
    void aNewerAskEndsTheOlderOne();
};

void TestServiceManager::startLogsLinesByWordsAndNotifies()
{
    TestEnvironment env;
    ManagerFixture f;
    const ServiceConfig api = f.add("api", {"say:build finished with 0 errors", "say:WARNING: slow", "say:ready", "hold"});
    f.manager->startService(api.id);
    QCOMPARE(f.runState(api.id), ServiceRunState::starting);
    f.manager->startService(api.id); // ignored while starting
    QVERIFY(f.waitFor(api.id, ServiceRunState::running));
    const ServiceStatus status = *f.state.runs().serviceStatus(api.id);
    QVERIFY(status.pid && status.spawnedByUs);
    QCOMPARE(ProcessInfo::processGroup(*status.pid), status.pid);

    QVERIFY(QTest::qWaitFor([&] { return f.entry(api.id, "ready").has_value(); }, 30000));
    QCOMPARE(f.entry(api.id, "build finished with 0 errors")->level, LogLevel::error);
    QCOMPARE(f.entry(api.id, "WARNING: slow")->level, LogLevel::warn);
    QCOMPARE(f.entry(api.id, "ready")->level, LogLevel::info);
    // The output is counted where it is read, the program's own lines where
    // they are stored: every stored line once.
    const LogAnalytics::Snapshot statistics = f.state.logs().logAnalytics().snapshot(api.id);
    QCOMPARE(statistics.totalCount, qint64(f.messages(api.id).size()));
    QCOMPARE(statistics.countByOsLevel.value(OsLogLevel::error), 1);
    QTRY_COMPARE(f.server.posted().size(), 1);
    QCOMPARE(f.server.posted().first().summary, localized("notification.serviceStarted"));

    f.manager->stopService(api.id);
    QCOMPARE(f.runState(api.id), ServiceRunState::stopping);
    QVERIFY(f.waitFor(api.id, ServiceRunState::stopped));
    QVERIFY(QTest::qWaitFor([&] { return !ProcessInfo::isAlive(*status.pid); }, 30000));
}

void TestServiceManager::failedStartRecordsDiagnosisAndNotifies()
{
    TestEnvironment env;
    // Judged up only after a minute: a start that fails is told as soon as it has ended.
    ManagerFixture f(100, 300, {}, 2000, 60000);
    const ServiceConfig api = f.add("api", {"say:booting", "exit:3"});
    f.manager->startService(api.id);
    QVERIFY(f.waitFor(api.id, ServiceRunState::error));
    const QString summary =
        localized("diagnosticHeuristic.startFailed.summary", {ProcessService::failedToStartDescription(3)});
    QCOMPARE(f.entry(api.id, summary)->level, LogLevel::error);
    const DiagnosticResult diagnosis = *f.state.runs().diagnosis(api.id);
    QCOMPARE(diagnosis.severity, DiagnosticSeverity::error);
    QCOMPARE(diagnosis.summary, summary);
    QVERIFY(!diagnosis.fixCommand);
    QCOMPARE(diagnosis.logContext, QStringList({"booting", summary}));
    QTRY_COMPARE(f.server.posted().size(), 1);
    QCOMPARE(f.server.posted().first().summary, localized("notification.serviceCrashed"));
}

void TestServiceManager::failedStartTellsTheCauseItsLinesShow_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("summaryKey");
    QTest::addColumn<bool>("portInSummary");
    QTest::addColumn<QString>("fixCommand");
    QTest::addColumn<bool>("late"); // it fails once the start was first looked at
    // Steps are single-quoted in the start command.
    QTest::newRow("a missing module") << "Error: Cannot find module \"express\"" << "diagnosticHeuristic.moduleNotFound.summary"
                                      << false << "cd \"$DIR\" && npm install" << false;
    QTest::newRow("a port in use") << "Error: listen EADDRINUSE: address already in use :::8000"
                                   << "diagnosticHeuristic.portInUse.summary" << true
                                   << DiagnosticService::freePortFixCommand() << false;
    // As a command that fails at once does on a busy machine: it was never
    // up, so it was never announced.
    QTest::newRow("a missing module, after the first look")
        << "Error: Cannot find module \"express\"" << "diagnosticHeuristic.moduleNotFound.summary" << false
        << "cd \"$DIR\" && npm install" << true;
}

// The program knows these causes and their fixes: the start's general
// "ended with status 1" does not hide them. A later run that fails for no
// known cause is not told by the earlier run's lines.
void TestServiceManager::failedStartTellsTheCauseItsLinesShow()
{
    QFETCH(QString, line);
    QFETCH(QString, summaryKey);
    QFETCH(bool, portInSummary);
    QFETCH(QString, fixCommand);
    QFETCH(bool, late);
    TestEnvironment env;
    ManagerFixture f(100, late ? 300 : 10000, {}, 2000, 60000);
    ServiceConfig api = f.add("api", {"sleep:" + QString::number(late ? 1500 : 0), "say:" + line, "exit:1"});
    bool ranOnce = false;
    QObject::connect(&f.state.runs(), &ServiceRuns::serviceChanged, &f.state, [&](const QUuid &id) {
        ranOnce = ranOnce || f.runState(id) == ServiceRunState::running;
    });
    f.manager->startService(api.id);
    QVERIFY(f.waitFor(api.id, ServiceRunState::error));
    const QString general =
        localized("diagnosticHeuristic.startFailed.summary", {ProcessService::failedToStartDescription(1)});
    QVERIFY(f.entry(api.id, general)); // the log still says how it ended
    const DiagnosticResult diagnosis = *f.state.runs().diagnosis(api.id);
    const QList<QVariant> port = {QVariant::fromValue<qint64>(api.port)};
    QCOMPARE(diagnosis.summary, localized(summaryKey, portInSummary ? port : QList<QVariant>()));
    QCOMPARE(diagnosis.fixCommand, std::optional<QString>(fixCommand));
    QVERIFY(diagnosis.rootCause && !diagnosis.rootCause->isEmpty());
    QCOMPARE(diagnosis.severity, DiagnosticSeverity::error);
    QCOMPARE(diagnosis.event, DiagnosticEvent::startFailed);
    QVERIFY(diagnosis.logContext.contains(line));
    // Told as a failed start, never as one that started.
    QVERIFY(!ranOnce);

    api.startCommand = "exec '" + RuntimeFixtures::helper() + "' 'say:booting' 'exit:3'";
    f.state.config().services().replace(api);
    f.manager->startService(api.id);
    QCOMPARE(f.runState(api.id), ServiceRunState::starting);
    QVERIFY(f.waitFor(api.id, ServiceRunState::error));
    const DiagnosticResult later = *f.state.runs().diagnosis(api.id);
    QCOMPARE(later.summary,
             localized("diagnosticHeuristic.startFailed.summary", {ProcessService::failedToStartDescription(3)}));
    QVERIFY(!later.fixCommand);
}

// What a failed start's diagnosis says why with.
enum class Why { status, systemsWords, remote, foundInTheLines };

void TestServiceManager::failedStartSaysWhyOnce_data()
{
    QTest::addColumn<QString>("command"); // empty: a remote service; HELPER: the test's service
    QTest::addColumn<QString>("folder");
    QTest::addColumn<Why>("why");
    QTest::addColumn<int>("status");
    const QString helped = "exec 'HELPER' ";
    QTest::newRow("exit before ready") << helped + "'say:booting' 'exit:3'" << "~" << Why::status << 3;
    QTest::newRow("command not found") << "zorla-no-such-command --serve" << "~" << Why::status << 127;
    // Its own words say the port is held: that finding is told instead.
    QTest::newRow("port held") << helped + "'say:Error: listen EADDRINUSE: address already in use :::8000' 'exit:1'"
                               << "~" << Why::foundInTheLines << 1;
    // The system's words, in no language of ours.
    QTest::newRow("working folder missing") << helped + "'exit:0'" << "/nonexistent/zorla-start-folder" << Why::systemsWords
                                            << 0;
    QTest::newRow("remote") << QString() << "~" << Why::remote << 0;
}

// A failed start's diagnosis keeps its whole summary for the log; under a
// title that says the start failed its card is told only why, as a
// sentence of its own in the user's language.
void TestServiceManager::failedStartSaysWhyOnce()
{
    QFETCH(QString, command);
    QFETCH(QString, folder);
    QFETCH(Why, why);
    QFETCH(int, status);
    TestEnvironment env;
    // Judged up only after a minute: a start that fails is told as soon as it has ended.
    ManagerFixture f(100, 300, {}, 2000, 60000);
    ServiceConfig api = f.add("api", {});
    api.workingDirectory = folder;
    if (command.isEmpty())
        api.type = ServiceType::remote;
    else
        api.startCommand = QString(command).replace("HELPER", RuntimeFixtures::helper());
    f.state.config().services().replace(api);
    f.manager->startService(api.id);
    QVERIFY(f.waitFor(api.id, ServiceRunState::error));
    const DiagnosticResult diagnosis = *f.state.runs().diagnosis(api.id);
    QCOMPARE(diagnosis.event, DiagnosticEvent::startFailed);
    // "The service failed to start: " and what follows it.
    const QString lead = localized("diagnosticHeuristic.startFailed.summary", {QString()});
    switch (why) {
    case Why::status: {
        const QString ended = ProcessService::failedToStartDescription(status);
        QCOMPARE(diagnosis.summary, localized("diagnosticHeuristic.startFailed.summary", {ended}));
        QCOMPARE(diagnosis.detail, std::optional<QString>(ended));
        break;
    }
    case Why::remote: {
        const QString noHost = SSHError{SSHError::Kind::noHost, 0, {}}.description();
        QCOMPARE(diagnosis.summary, localized("diagnosticHeuristic.startFailed.summary", {noHost}));
        QCOMPARE(diagnosis.detail, std::optional<QString>(noHost));
        break;
    }
    case Why::systemsWords: {
        QVERIFY2(diagnosis.summary.startsWith(lead) && diagnosis.summary.size() > lead.size(),
                 qPrintable(diagnosis.summary));
        const QString reported = diagnosis.summary.mid(lead.size());
        QCOMPARE(diagnosis.detail, std::optional<QString>(localized("processError.reported", {reported})));
        break;
    }
    case Why::foundInTheLines:
        QCOMPARE(diagnosis.summary,
                 localized("diagnosticHeuristic.portInUse.summary", {QVariant::fromValue<qint64>(api.port)}));
        QCOMPARE(diagnosis.detail, std::nullopt);
        break;
    }
    if (diagnosis.detail)
        QVERIFY2(!diagnosis.detail->contains(lead.trimmed()), qPrintable(*diagnosis.detail));
    // The log tells the whole summary, naming what failed.
    const std::optional<LogEntry> logged =
        f.entry(api.id, why == Why::foundInTheLines ? lead + ProcessService::failedToStartDescription(status)
                                                    : diagnosis.summary);
    QVERIFY(logged);
    QCOMPARE(logged->level, LogLevel::error);
}

// A start asked after a failed one forgets why that one failed, once it is
// taken up: what the service shows while it starts is of the new start.
void TestServiceManager::aNewStartForgetsTheLastFailure()
{
    TestEnvironment env;
    // Judged up only after a minute: a start that fails is told as soon as it has ended.
    ManagerFixture f(100, 300, {}, 2000, 60000);
    const ServiceConfig api = f.add("api", {"say:booting", "exit:3"});
    f.manager->startService(api.id);
    QVERIFY(f.waitFor(api.id, ServiceRunState::error));
    QVERIFY(f.state.runs().diagnosis(api.id));
    QList<ServiceRunState> forgottenIn;
    QObject::connect(&f.state.runs(), &ServiceRuns::diagnosticsChanged, &f.state,
                     [&] { forgottenIn << f.runState(api.id); });
    f.manager->startService(api.id);
    QCOMPARE(f.runState(api.id), ServiceRunState::starting);
    QVERIFY(!f.state.runs().diagnosis(api.id));
    // Forgotten with the new state told first.
    QCOMPARE(forgottenIn, QList<ServiceRunState>{ServiceRunState::starting});
    QVERIFY(f.waitFor(api.id, ServiceRunState::error));
    QVERIFY(f.state.runs().diagnosis(api.id));
}

// A process an earlier run started is not this run's child: its end is
// known, its status is not, and the diagnosis says so.
void TestServiceManager::endOfATakenUpProcessIsAnErrorOfUnknownStatus()
{
    TestEnvironment env;
    QTemporaryDir outputs;
    ServiceConfig api;
    qint32 pid = 0;
    {
        ManagerFixture first(100, 300, outputs.path());
        api = first.add("api", {"say:listening", "sleep:3000", "say:FATAL: lost the database", "hold"});
        first.manager->startService(api.id);
        QVERIFY(first.waitFor(api.id, ServiceRunState::running));
        pid = *first.state.runs().serviceStatus(api.id)->pid;
        first.keepServices = true;
    }
    ManagerFixture second(100, 300, outputs.path());
    second.state.config().services().append(api);
    QSignalSpy exits(second.manager.get(), &ServiceManager::processExited);
    QVERIFY(second.manager->takeUpRunningService(api.id));
    QVERIFY(QTest::qWaitFor([&] { return second.entry(api.id, "FATAL: lost the database").has_value(); }, 30000));
    QCOMPARE(::kill(-pid, SIGKILL), 0);

    QVERIFY(second.waitFor(api.id, ServiceRunState::error, 10000));
    const DiagnosticResult diagnosis = *second.state.runs().diagnosis(api.id);
    QCOMPARE(diagnosis.summary, localized("diagnosticHeuristic.processEnded.serviceSummary",
                                          {QStringLiteral("api"), localized("processEnd.unknown")}));
    QCOMPARE(diagnosis.detail, std::optional<QString>(localized("processEnd.sentence.unknown")));
    QVERIFY(diagnosis.logContext.contains("FATAL: lost the database"));
    // The log line names the service and makes up no status.
    QCOMPARE(second.entry(api.id, diagnosis.summary)->level, LogLevel::error);
    QVERIFY(!diagnosis.summary.contains(QStringLiteral("-1")));
    QCOMPARE(exits.size(), 1);
    QCOMPARE(exits.first().at(1).value<std::optional<qint32>>(), std::nullopt);
}

void TestServiceManager::restartCyclesAndRefusesOverlap()
{
    TestEnvironment env;
    ManagerFixture f;
    const ServiceConfig api = f.add("api", {"hold"});
    f.manager->startService(api.id);
    QVERIFY(f.waitFor(api.id, ServiceRunState::running));
    const qint32 first = *f.state.runs().serviceStatus(api.id)->pid;
    const std::optional<quint64> firstBegan = ProcessInfo::startTime(first);
    // Each state/pid the service passes through, told on failure.
    QStringList passed;
    QObject::connect(&f.state.runs(), &ServiceRuns::serviceChanged, &f.state.runs(), [&](const QUuid &id) {
        const auto status = f.state.runs().serviceStatus(id);
        const QString step = QStringLiteral("%1/%2").arg(int(status->runState)).arg(status->pid.value_or(0));
        if (passed.isEmpty() || passed.last() != step)
            passed.append(step);
    });

    f.manager->restartService(api.id);
    f.manager->restartService(api.id);
    const QString refused =
        localized("serviceManager.restartSkipped", {localized("serviceManager.alreadyRestarting")});
    QCOMPARE(f.entry(api.id, refused)->level, LogLevel::warn);
    QVERIFY2(QTest::qWaitFor([&] {
        const auto status = f.state.runs().serviceStatus(api.id);
        return status->runState == ServiceRunState::running && status->pid != first;
    }, 30000), qPrintable(passed.join(u' ') + u'\n' + f.messages(api.id).join(u'\n')));
    // Never two copies: the first no longer runs (its number may wait to be
    // reaped until its last output is read).
    QVERIFY2(LeftProcesses::ended(first),
             qPrintable(QStringLiteral("began at %1, the number's process at %2; %3\n")
                            .arg(firstBegan.value_or(0))
                            .arg(ProcessInfo::startTime(first).value_or(0))
                            .arg(passed.join(u' '))
                        + f.messages(api.id).join(u'\n')));
}

void TestServiceManager::restartOfDeletedServiceEndsItsMark()
{
    ManagerFixture f(3);
    const QUuid gone = QUuid::createUuid();
    const QString timedOut = localized("serviceManager.stopTimedOut");
    f.manager->restartService(gone);
    QVERIFY(QTest::qWaitFor([&] { return f.messages(gone).count(timedOut) == 1; }, 30000));
    f.now = f.now.addSecs(6);
    f.manager->restartService(gone); // not refused as "already restarting"
    QVERIFY(QTest::qWaitFor([&] { return f.messages(gone).count(timedOut) == 2; }, 30000));
    QCOMPARE(f.messages(gone).size(), 2);
}

// Lines a deleted service wrote before its stop, still waiting to be taken
// from the capture thread, are neither stored nor offered to the rules.
void TestServiceManager::deletedServiceLinesOnTheirWayAreDropped()
{
    TestEnvironment env;
    ManagerFixture f;
    ServiceConfig api = f.add("api", {});
    api.startCommand = QStringLiteral("i=0; while :; do i=$((i+1)); echo \"line $i\"; done");
    f.state.config().services().replace(api);
    QList<QStringList> offered;
    connect(f.manager->output(), &ServiceOutputStore::stored, this,
            [&](const QStringList &lines) { offered.append(lines); });
    f.manager->startService(api.id);
    QVERIFY(f.waitFor(api.id, ServiceRunState::running));
    QVERIFY(QTest::qWaitFor([&] { return f.messages(api.id).size() > 1000; }, 30000));
    f.state.config().services().remove(api.id);
    const QStringList stored = f.messages(api.id);
    const qsizetype reads = offered.size();
    QTest::qWait(2000);
    QCOMPARE(f.messages(api.id), stored);
    QCOMPARE(offered.size(), reads);
}

void TestServiceManager::stopGivenUpOnLeavesTheRestartedServiceAlone()
{
    TestEnvironment env;
    ManagerFixture f(10); // the restart gives the stop half a second
    ServiceConfig api = f.add("api", {});
    api.startCommand = QStringLiteral("exec '%1' listen:%2 hold").arg(helper()).arg(api.port);
    api.stopCommand = QStringLiteral("sleep 2; touch stop-done"); // longer than that; in the service's folder
    f.state.config().services().replace(api);
    f.manager->startService(api.id);
    QVERIFY(f.waitFor(api.id, ServiceRunState::running));
    const qint32 first = *f.state.runs().serviceStatus(api.id)->pid;

    f.manager->restartService(api.id);
    QVERIFY(QTest::qWaitFor([&] { return f.entry(api.id, localized("serviceManager.stopTimedOut")).has_value(); }, 30000));
    QVERIFY(QTest::qWaitFor([&] {
        const auto status = f.state.runs().serviceStatus(api.id);
        return status->runState == ServiceRunState::running && status->pid != first;
    }, 30000));
    const qint32 second = *f.state.runs().serviceStatus(api.id)->pid;
    // The first stop ends late; its port check would follow at once.
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(QDir::home().filePath("stop-done")); }, 30000));
    QTest::qWait(1500);
    QCOMPARE(f.runState(api.id), ServiceRunState::running);
    QCOMPARE(*f.state.runs().serviceStatus(api.id)->pid, second);
    QCOMPARE(listenersOf(f.scanner, api.port), QList<qint32>{second});
}

void TestServiceManager::aStopDuringARestartHasTheLastWord_data()
{
    QTest::addColumn<int>("restartStopPolls");
    QTest::addColumn<bool>("outwaited"); // the stop outlasts the restart's patience
    QTest::newRow("its stop ends first") << 1000 << false;
    QTest::newRow("the restart's wait runs out first") << 4 << true;
}

// Restart, then Stop while the restart still stops the service (its stop
// command waits until the test lets it end): the Stop was the last ask, so
// the service stays stopped, and the restart is over.
void TestServiceManager::aStopDuringARestartHasTheLastWord()
{
    QFETCH(int, restartStopPolls);
    QFETCH(bool, outwaited);
    TestEnvironment env;
    ManagerFixture f(restartStopPolls);
    ServiceConfig api = f.add("api", {});
    const QString release = QDir::home().filePath("release-stop");
    api.startCommand = QStringLiteral("exec '%1' listen:%2 hold").arg(helper()).arg(api.port);
    api.stopCommand = QStringLiteral("while [ ! -e release-stop ]; do sleep 0.05; done"); // in the service's folder
    f.state.config().services().replace(api);
    f.manager->startService(api.id);
    QVERIFY(f.waitFor(api.id, ServiceRunState::running));

    f.manager->restartService(api.id);
    QCOMPARE(f.runState(api.id), ServiceRunState::stopping);
    f.manager->stopService(api.id);
    QCOMPARE(f.runState(api.id), ServiceRunState::stopping);
    if (outwaited)
        QTest::qWait(20 * restartStopPolls * 50); // well past the restart's wait
    QFile(release).open(QIODevice::WriteOnly);
    QVERIFY(f.waitFor(api.id, ServiceRunState::stopped));
    QTest::qWait(1500); // a start called off stays off
    QCOMPARE(f.runState(api.id), ServiceRunState::stopped);
    QVERIFY(!f.processes.hasLiveProcess(api.id));
    QVERIFY(listenersOf(f.scanner, api.port).isEmpty());
    QVERIFY(!f.entry(api.id, localized("serviceManager.stopTimedOut")));
    // The restart is over: a later one is not refused as under way.
    f.now = f.now.addSecs(6);
    f.manager->restartService(api.id);
    QVERIFY(f.waitFor(api.id, ServiceRunState::running));
}

void TestServiceManager::stopDuringStartEndsWhatTheStartStarted_data()
{
    QTest::addColumn<bool>("afterLaunch");
    QTest::newRow("before the launch") << false;
    QTest::newRow("after the launch") << true;
}

void TestServiceManager::stopDuringStartEndsWhatTheStartStarted()
{
    QFETCH(bool, afterLaunch);
    TestEnvironment env;
    ManagerFixture f;
    ServiceConfig api = f.add("api", {});
    api.startCommand = QStringLiteral("exec '%1' listen:%2 hold").arg(helper()).arg(api.port);
    f.state.config().services().replace(api);
    f.manager->startService(api.id);
    QCOMPARE(f.runState(api.id), ServiceRunState::starting);
    if (afterLaunch)
        QVERIFY(QTest::qWaitFor([&] { return f.processes.hasLiveProcess(api.id); }, 30000));
    f.manager->stopService(api.id);
    QVERIFY(f.waitFor(api.id, ServiceRunState::stopped));
    QTRY_VERIFY_WITH_TIMEOUT(!f.processes.hasLiveProcess(api.id), 30000);
    // Whatever the start still had to say changes nothing now.
    QTest::qWait(1500);
    QCOMPARE(f.runState(api.id), ServiceRunState::stopped);
    QVERIFY(!f.processes.hasLiveProcess(api.id));
    QVERIFY(listenersOf(f.scanner, api.port).isEmpty());
}

void TestServiceManager::stopWaitsUntilTheGroupHasEnded_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("killed");
    QTest::addColumn<int>("graceMs");
    // Nothing listens on its port: only its process tells whether it ended.
    QTest::newRow("ignores SIGTERM") << QStringLiteral("trap '' TERM; while true; do sleep 1; done") << true << 2000;
    // Its second of ending well inside the grace, also on a busy machine.
    QTest::newRow("slow to end") << QStringLiteral("trap 'sleep 1; exit 0' TERM; sleep 600 & wait") << false << 8000;
}

void TestServiceManager::stopWaitsUntilTheGroupHasEnded()
{
    QFETCH(QString, command);
    QFETCH(bool, killed);
    QFETCH(int, graceMs);
    TestEnvironment env;
    ManagerFixture f(100, 300, {}, graceMs);
    ServiceConfig worker = f.add("worker", {});
    worker.startCommand = command;
    f.state.config().services().replace(worker);
    f.manager->startService(worker.id);
    QVERIFY(f.waitFor(worker.id, ServiceRunState::running));
    const qint32 group = *f.state.runs().serviceStatus(worker.id)->pid;
    QVERIFY(waitUntilHandles(group));

    FdCapture log(STDERR_FILENO);
    f.manager->stopService(worker.id);
    // Stopping for as long as its shell runs (one nobody has reaped yet has
    // ended), and stopped after, with nothing of its group left.
    const auto shellRuns = [group] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(group));
        const QByteArray text = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        return !text.isEmpty() && text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
    };
    QList<ServiceRunState> whileAlive;
    QVERIFY(QTest::qWaitFor([&] {
        const ServiceRunState state = f.runState(worker.id);
        if (shellRuns() && !whileAlive.contains(state))
            whileAlive.append(state);
        return state != ServiceRunState::stopping;
    }, 60000));
    QCOMPARE(whileAlive, QList<ServiceRunState>{ServiceRunState::stopping});
    QCOMPARE(f.runState(worker.id), ServiceRunState::stopped);
    QVERIFY(ProcessInfo::liveGroupMembers(group).isEmpty());
    QVERIFY(!f.processes.hasLiveProcess(worker.id));
    const QString lines = log.text();
    QCOMPARE(lines.contains(QStringLiteral("stop(worker): process group %1 still running %2 s after SIGTERM; sent SIGKILL")
                                .arg(group)
                                .arg(graceMs / 1000)),
             killed);
}

namespace {

qint32 readPid(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

qsizetype lineCount(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
}

} // namespace

void TestServiceManager::whatAStartLeftIsEndedByTheNextAsk_data()
{
    QTest::addColumn<QString>("command"); // LEFT: the file its left process writes its pid to
    QTest::addColumn<bool>("leaderKilled");
    QTest::addColumn<bool>("failed"); // the next ask comes once the service is in error
    QTest::addColumn<bool>("stop");   // the next ask: Stop, else Start
    QTest::addColumn<bool>("judgedLong"); // the start is judged for a minute: the Stop comes before its verdict
    // A package runner that crashes while its server lives on in its group.
    const QString leaderWithMember = QStringLiteral("sleep 300 & echo $! > LEFT; exec sleep 600");
    QTest::newRow("its leader ended unasked, then Stop") << leaderWithMember << true << true << true << false;
    QTest::newRow("its leader ended unasked, then Start") << leaderWithMember << true << true << false << false;
    // A start command that starts a worker and exits 0 before it is up.
    QTest::newRow("it exited 0 leaving a worker, then Stop")
        << QStringLiteral("sleep 300 & echo $! > LEFT; exit 0") << false << true << true << false;
    // A launcher that hands over to a server in a session of its own
    // (outside its group): Stop while the start is still judged.
    QTest::newRow("it handed over to a server of its own session, then Stop")
        << QStringLiteral("setsid sh -c 'echo $$ > LEFT; exec sleep 300' & exit 0") << false << false << true << true;
}

// What the service's last start left running (in its group, or carrying
// its mark in a session of its own) is the service's: the next Stop ends
// it, and the next Start ends it before it starts another copy.
void TestServiceManager::whatAStartLeftIsEndedByTheNextAsk()
{
    QFETCH(QString, command);
    QFETCH(bool, leaderKilled);
    QFETCH(bool, failed);
    QFETCH(bool, stop);
    QFETCH(bool, judgedLong);
    TestEnvironment env;
    ProcessService::Timings timings = ManagerFixture::processTimings();
    if (judgedLong)
        timings.handOverMs = timings.upWithoutListenerMs = 60000;
    ManagerFixture f(timings, ManagerFixture::ownFiles());
    const QString leftFile = env.root() + "/left.pid";
    ServiceConfig worker = f.add("worker", {});
    worker.startCommand = QString(command).replace("LEFT", "'" + leftFile + "'");
    f.state.config().services().replace(worker);
    qint32 left = 0;
    ProcessToEnd leftToEnd;
    const auto endLeft = qScopeGuard([&leftToEnd] { leftToEnd.kill(); });
    const auto runs = [](qint32 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        const QByteArray text = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        return !text.isEmpty() && text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
    };
    f.manager->startService(worker.id);
    QVERIFY(QTest::qWaitFor([&] { return (left = readPid(leftFile)) > 0; }, 30000));
    leftToEnd = ProcessToEnd::of(left);
    QVERIFY(runs(left));
    if (leaderKilled) {
        QVERIFY(f.waitFor(worker.id, ServiceRunState::running));
        ::kill(*f.state.runs().serviceStatus(worker.id)->pid, SIGKILL);
    }
    if (failed)
        QVERIFY(f.waitFor(worker.id, ServiceRunState::error));
    if (judgedLong)
        QCOMPARE(f.runState(worker.id), ServiceRunState::starting);
    if (stop) {
        f.manager->stopService(worker.id);
        QVERIFY(f.waitFor(worker.id, ServiceRunState::stopped));
        QVERIFY2(QTest::qWaitFor([&] { return !runs(left); }, 30000), "what the start left outlived the Stop");
        return;
    }
    QFile::remove(leftFile);
    f.manager->startService(worker.id);
    QVERIFY(f.waitFor(worker.id, ServiceRunState::running));
    QVERIFY2(!runs(left), "the new copy started beside what the last one left");
}

void TestServiceManager::aStopSignalsEachProcessOnceAndOnlyTheServices_data()
{
    QTest::addColumn<bool>("judged"); // the Stop comes once the start is judged
    QTest::addColumn<QString>("otherMark"); // what the process beside it carries
    // A stop before the start is judged ends what the start handed its work
    // to in a session of its own; once judged, such a server (one that other
    // work shares, as a terminal multiplexer's) is left alone.
    QTest::newRow("during the judgement") << false << QString();
    QTest::newRow("once judged") << true << QString();
    // Another copy of the program runs the same services from its own
    // configuration: its process, with the same id, is never this one's.
    QTest::newRow("another copy's process, during the judgement") << false << QStringLiteral("another copy");
}

// A stop sends the service's leader one SIGTERM (many dev servers take a
// second one for "quit now"), and reaches only what is the service's.
void TestServiceManager::aStopSignalsEachProcessOnceAndOnlyTheServices()
{
    QFETCH(bool, judged);
    QFETCH(QString, otherMark);
    TestEnvironment env;
    // Judged as up once it has run a moment, or only after a minute.
    ManagerFixture f(100, 300, {}, 2000, judged ? 300 : 60000);
    const QString terms = env.root() + "/terms";
    const QString leftFile = env.root() + "/left.pid";
    ServiceConfig worker = f.add("worker", {});
    // The leader counts its SIGTERMs and lives on until SIGKILL.
    worker.startCommand = QStringLiteral("trap 'echo term >> \"%1\"' TERM; "
                                         "setsid sh -c 'echo $$ > \"%2\"; exec sleep 300' & "
                                         "while :; do sleep 0.2; done")
                              .arg(terms, leftFile);
    f.state.config().services().replace(worker);
    qint32 left = 0;
    ProcessToEnd leftToEnd, otherToEnd;
    const auto endLeft = qScopeGuard([&] {
        leftToEnd.kill();
        otherToEnd.kill();
    });
    const auto runs = [](qint32 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        const QByteArray text = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        return !text.isEmpty() && text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
    };
    f.manager->startService(worker.id);
    QVERIFY(QTest::qWaitFor([&] { return (left = readPid(leftFile)) > 0; }, 30000));
    leftToEnd = ProcessToEnd::of(left);
    if (judged)
        QVERIFY(f.waitFor(worker.id, ServiceRunState::running));
    std::optional<qint32> leader;
    QVERIFY(QTest::qWaitFor([&] { return (leader = f.processes.livePid(worker.id)).has_value(); }, 30000));
    QVERIFY(waitUntilHandles(*leader));
    QCOMPARE(f.runState(worker.id), judged ? ServiceRunState::running : ServiceRunState::starting);
    ChildProcess other;
    if (!otherMark.isEmpty()) {
        ChildProcess::Options options;
        options.program = QStringLiteral("/bin/sh");
        options.arguments = {QStringLiteral("-c"), QStringLiteral("exec sleep 300")};
        options.environment = ServiceMark::environment(worker.id, ServiceMark::homeOf(env.root() + "/elsewhere"));
        options.output = ChildProcess::Output::discard;
        QVERIFY(other.start(options));
        otherToEnd = ProcessToEnd::of(other.pid());
    }

    f.manager->stopService(worker.id);
    QVERIFY(f.waitFor(worker.id, ServiceRunState::stopped));
    QCOMPARE(lineCount(terms), 1);
    if (judged) {
        QTest::qWait(500);
        QVERIFY2(runs(left), "a server the judged start left outside its group was ended");
    } else {
        QVERIFY2(QTest::qWaitFor([&] { return !runs(left); }, 30000), "what the start handed over to outlived the Stop");
        QVERIFY(f.entry(worker.id, localized(QStringLiteral("serviceManager.stopEndedWhatTheStartLeft"),
                                             {QString::number(left)})));
    }
    if (!otherMark.isEmpty())
        QVERIFY2(runs(other.pid()), "another copy's process was ended");
}

// After its leader's unasked end, what is left of the service's group is
// kept for the next Stop or Start only while it runs: once its last member
// has ended by itself, nothing of the service is held any more.
void TestServiceManager::whatALeaderLeftIsLetGoOnceItHasEnded()
{
    TestEnvironment env;
    ManagerFixture f;
    const QString leave = env.root() + "/leave";
    const QString go = env.root() + "/go";
    ServiceConfig worker = f.add("worker", {});
    worker.startCommand = QStringLiteral("(while [ ! -e '%1' ]; do sleep 0.05; done) & "
                                         "while [ ! -e '%2' ]; do sleep 0.05; done")
                              .arg(go, leave);
    f.state.config().services().replace(worker);
    f.manager->startService(worker.id);
    QVERIFY(f.waitFor(worker.id, ServiceRunState::running));
    const qint32 leader = *f.state.runs().serviceStatus(worker.id)->pid;
    QVERIFY(QTest::qWaitFor([&] { return ProcessInfo::liveGroupMembers(leader).size() >= 2; }, 30000));

    QVERIFY(QFile(leave).open(QIODevice::WriteOnly));
    QVERIFY(f.waitFor(worker.id, ServiceRunState::error));
    QVERIFY(f.processes.hasLiveProcess(worker.id)); // its member runs on
    QVERIFY(!ProcessInfo::liveGroupMembers(leader).isEmpty());

    QVERIFY(QFile(go).open(QIODevice::WriteOnly));
    QVERIFY(QTest::qWaitFor([&] { return ProcessInfo::liveGroupMembers(leader).isEmpty(); }, 30000));
    QVERIFY2(QTest::qWaitFor([&] { return !f.processes.hasLiveProcess(worker.id); }, 30000),
             "the group is still kept after its last member ended");
}

void TestServiceManager::restartNeverRunsASecondCopy_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("restartStopPolls");
    QTest::addColumn<bool>("stopFirst");
    // Its shell ignores SIGTERM, and the restart gives the stop 200 ms.
    QTest::newRow("restart's wait runs out")
        << QStringLiteral("echo $$ > MEMBER; trap '' TERM; while true; do sleep 1; done") << 4 << false;
    // Its shell ends at SIGTERM; a member of its group ignores it.
    QTest::newRow("during a stop whose leader ended")
        << QStringLiteral("(trap '' TERM; exec sleep 300) & echo $! > MEMBER; wait") << 100 << true;
}

// A restart while the group of the service's last run still ends starts
// no copy beside it: the new one begins once that group is gone.
void TestServiceManager::restartNeverRunsASecondCopy()
{
    QFETCH(QString, command);
    QFETCH(int, restartStopPolls);
    QFETCH(bool, stopFirst);
    TestEnvironment env;
    ManagerFixture f(restartStopPolls);
    const QString starts = env.root() + "/starts";
    const QString memberFile = env.root() + "/member.pid";
    ServiceConfig worker = f.add("worker", {});
    worker.startCommand =
        QStringLiteral("echo $$ >> '%1'; ").arg(starts) + QString(command).replace("MEMBER", "'" + memberFile + "'");
    f.state.config().services().replace(worker);
    f.manager->startService(worker.id);
    QVERIFY(f.waitFor(worker.id, ServiceRunState::running));
    const qint32 first = *f.state.runs().serviceStatus(worker.id)->pid;
    qint32 member = 0;
    QVERIFY(QTest::qWaitFor([&] { return (member = readPid(memberFile)) > 0; }, 30000));
    QVERIFY(waitUntilHandles(member));
    if (stopFirst) {
        f.manager->stopService(worker.id);
        QVERIFY(QTest::qWaitFor([&] { return !ProcessInfo::liveGroupMembers(first).contains(first); }, 30000));
        QVERIFY(ProcessInfo::isAlive(member));
    }

    bool sideBySide = false;
    QTimer look;
    look.setInterval(10);
    connect(&look, &QTimer::timeout, this,
            [&] { sideBySide |= lineCount(starts) > 1 && !ProcessInfo::liveGroupMembers(first).isEmpty(); });
    look.start();
    f.manager->restartService(worker.id);
    QVERIFY(QTest::qWaitFor([&] {
        const auto status = f.state.runs().serviceStatus(worker.id);
        return status->runState == ServiceRunState::running && status->pid != first;
    }, 60000));
    // Running is shown once the shell is spawned; its first line comes when
    // its start-up files are read.
    QVERIFY(QTest::qWaitFor([&] { return lineCount(starts) >= 2; }, 30000));
    look.stop();
    QVERIFY2(!sideBySide, "the new copy started while the last run's group still ran");
    QCOMPARE(lineCount(starts), 2);
    QVERIFY(ProcessInfo::liveGroupMembers(first).isEmpty());
    QCOMPARE(f.entry(worker.id, localized("serviceManager.stopTimedOut")).has_value(), !stopFirst);
}

void TestServiceManager::stopWhoseLeaderEndedIsFinishedByTheNextRun_data()
{
    QTest::addColumn<bool>("takenUp");
    QTest::newRow("started") << false;
    QTest::newRow("taken up") << true;
}

// The leader of the service's group ends at the stop's SIGTERM, a member
// ignores it, and the run ends before its stop's SIGKILL (its parts are
// gone, as when the program is killed): the next run finishes that stop.
void TestServiceManager::stopWhoseLeaderEndedIsFinishedByTheNextRun()
{
    QFETCH(bool, takenUp);
    TestEnvironment env;
    QTemporaryDir outputs;
    const QString memberFile = env.root() + "/member.pid";
    const QString command = QStringLiteral("(trap '' TERM; exec sleep 300) & echo $! > '%1'; wait").arg(memberFile);
    ServiceConfig worker;
    qint32 leader = 0;
    qint32 member = 0;
    ChildProcess former; // a run before the first one started it
    QString stopMark;
    const auto endMember = qScopeGuard([&] {
        if (member > 0)
            ::kill(member, SIGKILL);
    });
    {
        ManagerFixture first(100, 300, outputs.path(), 120000);
        worker = first.add("worker", {});
        worker.startCommand = command;
        first.state.config().services().replace(worker);
        if (takenUp) {
            ChildProcess::Options options;
            options.program = QStringLiteral("/bin/sh");
            options.arguments = {QStringLiteral("-c"), command};
            options.environment = ServiceMark::environment(worker.id);
            options.output = ChildProcess::Output::discard;
            QVERIFY(former.start(options));
            QVERIFY(waitUntilRuns(former.pid(), options.program));
            const std::optional<quint64> began = ProcessInfo::startTime(former.pid());
            QVERIFY(began);
            QFile record(first.processes.files().recordPath(worker.id));
            QVERIFY(QDir().mkpath(first.processes.files().folder));
            QVERIFY(record.open(QIODevice::WriteOnly));
            record.write(QByteArray::number(former.pid()) + ' ' + QByteArray::number(*began) + '\n');
            record.close();
            QVERIFY(first.manager->takeUpRunningService(worker.id));
        } else {
            first.manager->startService(worker.id);
        }
        QVERIFY(first.waitFor(worker.id, ServiceRunState::running));
        leader = *first.state.runs().serviceStatus(worker.id)->pid;
        QVERIFY(QTest::qWaitFor([&] {
            member = readPid(memberFile);
            return member > 0 && ProcessInfo::processGroup(member) == leader;
        }, 30000));
        QVERIFY(waitUntilHandles(member));
        first.manager->stopService(worker.id);
        QVERIFY(QTest::qWaitFor([&] { return !ProcessInfo::liveGroupMembers(leader).contains(leader); }, 30000));
        QTest::qWait(300);
        QCOMPARE(first.runState(worker.id), ServiceRunState::stopping);
        first.keepServices = true;
        stopMark = first.processes.files().recordPath(worker.id).chopped(4) + ".stop";
    }
    QCOMPARE(ProcessInfo::liveGroupMembers(leader), QList<qint32>{member});
    // The member is the stop's also when it started in the tick the stop
    // was asked in.
    const std::optional<quint64> memberStarted = ProcessInfo::startTime(member);
    QVERIFY(memberStarted);
    QVERIFY(StopMarkAsk::moveTo(stopMark, *memberStarted));

    ManagerFixture second(100, 300, outputs.path(), 1000);
    second.state.config().services().append(worker);
    QVERIFY(second.manager->takeUpRunningService(worker.id));
    QVERIFY2(QTest::qWaitFor([&] { return ProcessInfo::liveGroupMembers(leader).isEmpty(); }, 30000),
             "the member outlived the stop the run before had asked for");
    QVERIFY(second.waitFor(worker.id, ServiceRunState::stopped, 30000));
    QVERIFY(!second.state.runs().diagnosis(worker.id));
    QVERIFY(!QFile::exists(second.processes.files().recordPath(worker.id)));
}

void TestServiceManager::whatAnUnaskedEndLeftIsFoundByTheNextRun_data()
{
    QTest::addColumn<bool>("restart"); // the next run's ask: Restart, else Stop
    QTest::newRow("then Stop") << false;
    QTest::newRow("then Restart") << true;
}

// A worker (no port: only its record names it to a later run) whose leader
// ends unasked while a member of its group runs on, and then the run ends:
// the record stays while the group does, so the next run takes the member
// up, its Stop ends it, and its Restart runs no second copy beside it.
void TestServiceManager::whatAnUnaskedEndLeftIsFoundByTheNextRun()
{
    QFETCH(bool, restart);
    TestEnvironment env;
    QTemporaryDir outputs;
    const QString memberFile = env.root() + "/member.pid";
    const QString starts = env.root() + "/starts";
    ServiceConfig worker;
    qint32 member = 0;
    ProcessToEnd memberToEnd;
    const auto endMember = qScopeGuard([&memberToEnd] { memberToEnd.kill(); });
    {
        ManagerFixture first(100, 300, outputs.path());
        worker = first.add("worker", {});
        worker.startCommand =
            QStringLiteral("echo $$ >> '%1'; sleep 300 & echo $! > '%2'; exec sleep 600").arg(starts, memberFile);
        first.state.config().services().replace(worker);
        first.manager->startService(worker.id);
        QVERIFY(first.waitFor(worker.id, ServiceRunState::running));
        const qint32 leader = *first.state.runs().serviceStatus(worker.id)->pid;
        QVERIFY(QTest::qWaitFor([&] { return (member = readPid(memberFile)) > 0; }, 30000));
        memberToEnd = ProcessToEnd::of(member);
        QCOMPARE(::kill(leader, SIGKILL), 0);
        QVERIFY(first.waitFor(worker.id, ServiceRunState::error));
        QVERIFY(QTest::qWaitFor([&] { return first.state.runs().serviceStatus(worker.id)->processesRun; }, 30000));
        QVERIFY2(QFile::exists(first.processes.files().recordPath(worker.id)),
                 "the record went while its group still ran");
        first.keepServices = true;
    }
    QVERIFY(!LeftProcesses::ended(member));

    ManagerFixture second(100, 300, outputs.path());
    second.state.config().services().append(worker);
    const QHash<QUuid, quint16> ports{{worker.id, quint16(worker.port)}};
    QVERIFY2(second.manager->takeUpRunningService(worker.id, ServiceMark::processes(ports).value(worker.id)),
             "the next run did not find what the service left");
    // As the run before showed it: failed, part of it still running.
    QCOMPARE(second.runState(worker.id), ServiceRunState::error);
    QVERIFY(second.state.runs().serviceStatus(worker.id)->partRunning());
    if (!restart) {
        second.manager->stopService(worker.id);
        QVERIFY(second.waitFor(worker.id, ServiceRunState::stopped));
        QVERIFY2(QTest::qWaitFor([&] { return LeftProcesses::ended(member); }, 30000), "the member outlived the Stop");
        return;
    }
    second.manager->restartService(worker.id);
    QVERIFY(QTest::qWaitFor([&] {
        const auto status = second.state.runs().serviceStatus(worker.id);
        return status->runState == ServiceRunState::running && status->pid != member;
    }, 60000));
    QVERIFY(QTest::qWaitFor([&] { return lineCount(starts) >= 2; }, 30000));
    QVERIFY2(LeftProcesses::ended(member), "the new copy runs beside what the last one left");
    QCOMPARE(lineCount(starts), 2);
}

void TestServiceManager::aRecordThatCannotBeWrittenIsTold_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("full disk") << "full disk";
    // Cleared while the service ran (the state folder went).
    QTest::newRow("folder gone") << "folder gone";
}

// What a later run of the program needs to find the service (its record) or
// to finish its stop (the stop's mark) cannot be written: the service runs
// and stops as asked, and its log says what a later run will not know.
void TestServiceManager::aRecordThatCannotBeWrittenIsTold()
{
    QFETCH(QString, why);
    TestEnvironment env;
    QTemporaryDir outputs;
    std::unique_ptr<SmallFileSystem> disk;
    QString folder = outputs.path();
    if (why == QLatin1String("full disk")) {
        disk = std::make_unique<SmallFileSystem>(outputs.path() + QStringLiteral("/disk"));
        if (!disk->mounted())
            QSKIP(qPrintable(TestPrivileges::notRootHere(QStringLiteral("mounting a small file system"))));
        folder = disk->path();
        QVERIFY(makeOutputFolder(folder + QStringLiteral("/services")));
        QVERIFY(disk->fillLeaving(QStringLiteral("filler"), 0));
    }
    ManagerFixture f(100, 300, folder);
    const ServiceConfig worker = f.add("worker", {QStringLiteral("hold")});
    f.manager->startService(worker.id);
    QVERIFY(f.waitFor(worker.id, ServiceRunState::running));
    const int error = why == QLatin1String("full disk") ? ENOSPC : ENOENT;
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    const QString notRecorded = localized(QStringLiteral("serviceManager.processNotRecorded"), {reason});
    if (why == QLatin1String("full disk"))
        QVERIFY2(QTest::qWaitFor([&] { return f.entry(worker.id, notRecorded).has_value(); }, 30000),
                 qPrintable(f.messages(worker.id).join(u'|')));
    else
        QVERIFY(QDir(f.processes.files().folder).removeRecursively());

    f.manager->stopService(worker.id);
    QVERIFY(f.waitFor(worker.id, ServiceRunState::stopped));
    QVERIFY2(f.entry(worker.id, localized(QStringLiteral("serviceManager.stopNotRecorded"), {reason})).has_value(),
             qPrintable(f.messages(worker.id).join(u'|')));
    QCOMPARE(f.entry(worker.id, notRecorded).has_value(), why == QLatin1String("full disk"));
}

void TestServiceManager::errorLineDiagnosedOncePerWindow()
{
    TestEnvironment env;
    ManagerFixture f;
    const ServiceConfig api = f.add("api", {"hold"});
    f.manager->output()->handleOutputLines({"listen EADDRINUSE: address already in use"}, api.id); // info: no diagnosis
    QTest::qWait(50);
    QVERIFY(!f.state.runs().diagnosis(api.id));

    f.manager->output()->handleOutputLines({"Error: listen EADDRINUSE: address already in use :::3000"}, api.id);
    QTRY_VERIFY(f.state.runs().diagnosis(api.id).has_value());
    const DiagnosticResult first = *f.state.runs().diagnosis(api.id);
    QCOMPARE(first.fixCommand, std::optional<QString>(DiagnosticService::freePortFixCommand()));
    QCOMPARE(first.logContext.last(), QString("Error: listen EADDRINUSE: address already in use :::3000"));

    f.now = f.now.addSecs(29);
    f.manager->output()->handleOutputLines({"Error: Cannot find module 'x'"}, api.id);
    QTest::qWait(50);
    QCOMPARE(f.state.runs().diagnosis(api.id)->id, first.id);
    f.now = f.now.addSecs(2);
    f.manager->output()->handleOutputLines({"Error: Cannot find module 'x'"}, api.id);
    QTRY_VERIFY(f.state.runs().diagnosis(api.id)->id != first.id);
}

void TestServiceManager::hungProcessFoundAndFixedThenRestarted()
{
    TestEnvironment env;
    ManagerFixture f;
    const ServiceConfig api = f.add("api", {"hold"});
    f.manager->startService(api.id);
    QVERIFY(f.waitFor(api.id, ServiceRunState::running));
    const qint32 pid = *f.state.runs().serviceStatus(api.id)->pid;

    f.cpu = 80.0; // not above the threshold: nothing, and no hold-back
    f.manager->autoDiagnose(api.id, pid);
    QTest::qWait(200);
    QVERIFY(!f.state.runs().diagnosis(api.id));
    f.cpu = 250.7;
    f.manager->autoDiagnose(api.id, pid);
    QTRY_VERIFY(f.state.runs().diagnosis(api.id).has_value());
    const DiagnosticResult hung = *f.state.runs().diagnosis(api.id);
    QCOMPARE(hung.fixCommand, std::optional<QString>(QStringLiteral("kill -9 %1").arg(pid)));
    QCOMPARE(f.entry(api.id, DiagnosticService::hungProcessLogLine(pid, 250.7))->level, LogLevel::error);
    f.manager->output()->handleOutputLines({"Error: Cannot find module 'x'"}, api.id); // held back
    QTest::qWait(50);
    QCOMPARE(f.state.runs().diagnosis(api.id)->id, hung.id);

    // The stop before the fix ends the process; a gone process counts as
    // fixed, so the service starts again.
    f.manager->applyFix(*hung.fixCommand, api);
    QVERIFY(QTest::qWaitFor([&] { return f.entry(api.id, localized("serviceManager.restartingAfterFix")).has_value(); }, 30000));
    QVERIFY(f.waitFor(api.id, ServiceRunState::running));
    QVERIFY(f.state.runs().serviceStatus(api.id)->pid != pid);
    QVERIFY(!f.state.runs().diagnosis(api.id));
}

void TestServiceManager::fixGetsValuesAsEnvironmentOnly()
{
    TestEnvironment env;
    ManagerFixture f;
    const ServiceConfig api = f.add("api $(touch pwned) '\"", {"hold"});
    DiagnosticResult diagnosis;
    diagnosis.serviceId = api.id;
    f.state.runs().setDiagnosis(api.id, diagnosis);

    f.manager->applyFix("printf '%s|%s|%s' \"$SERVICE\" \"$DIR\" \"$PORT\" > out.txt", api);
    QVERIFY(QTest::qWaitFor([&] { return f.entry(api.id, localized("serviceManager.fixApplied")).has_value(); }, 30000));
    QFile out(env.root() + "/out.txt");
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(out.readAll()), api.name + "|" + env.root() + "|" + QString::number(api.port));
    QVERIFY(!QFile::exists(env.root() + "/pwned"));
    QVERIFY(!f.state.runs().diagnosis(api.id));
    QCOMPARE(f.runState(api.id), ServiceRunState::unknown); // it was not running: not started

    f.state.runs().setDiagnosis(api.id, diagnosis);
    f.manager->applyFix("exit 1", api);
    QVERIFY(QTest::qWaitFor([&] { return f.entry(api.id, localized("serviceManager.fixFailed")).has_value(); }, 30000));
    QVERIFY(f.state.runs().diagnosis(api.id).has_value());
}

void TestServiceManager::portFixEndsListenerNotClient()
{
    TestEnvironment env;
    ManagerFixture f;
    const ServiceConfig api = f.add("api", {"hold"});
    auto listener = startHelper({"listen:" + QString::number(api.port), "hold"});
    QVERIFY(waitForListener(f.scanner, api.port));
    auto client = startHelperUntil({"connect:" + QString::number(api.port), "say:connected", "hold"}, "connected");
    f.manager->applyFix(DiagnosticService::freePortFixCommand(), api);
    QVERIFY(QTest::qWaitFor([&] { return f.entry(api.id, localized("serviceManager.fixApplied")).has_value(); }, 30000));
    QVERIFY(QTest::qWaitFor([&] { return !listener->isRunning(); }, 30000));
    QVERIFY(client->isRunning());
    endChild(client.get());
}

void TestServiceManager::portFixSparesWhatIsNotTheServices_data()
{
    QTest::addColumn<bool>("anotherUser"); // else another service's server
    QTest::newRow("another service's server") << false;
    QTest::newRow("another user's listener") << true;
}

// The port fix frees the port as a start does: never of another service's
// process, nor of another user's.
void TestServiceManager::portFixSparesWhatIsNotTheServices()
{
    QFETCH(bool, anotherUser);
    if (anotherUser && !TestPrivileges::isRealRoot())
        QSKIP("acting as another user needs the machine's root");
    TestEnvironment env;
    ManagerFixture f;
    ServiceConfig web = f.add("web", {});
    web.startCommand = QStringLiteral("exec '%1' listen:%2 hold").arg(helper()).arg(web.port);
    f.state.config().services().replace(web);
    ServiceConfig api = f.add("api", {"hold"});
    api.port = web.port;
    f.state.config().services().replace(api);
    qint32 holder = 0;
    ChildProcess stranger;
    const auto ended = qScopeGuard([&stranger] { endChild(&stranger); });
    if (anotherUser) {
        ChildProcess::Options options;
        options.program = QStringLiteral("setpriv");
        options.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", helper(),
                             QStringLiteral("listen:%1").arg(api.port), "hold"};
        options.output = ChildProcess::Output::discard;
        QVERIFY(stranger.start(options));
        QVERIFY(waitForListener(f.scanner, api.port));
        holder = stranger.pid();
    } else {
        f.manager->startService(web.id);
        QVERIFY(f.waitFor(web.id, ServiceRunState::running));
        holder = *f.state.runs().serviceStatus(web.id)->pid;
        QVERIFY(QTest::qWaitFor([&] { return listenersOf(f.scanner, web.port) == QList<qint32>{holder}; }, 30000));
    }

    f.manager->applyFix(DiagnosticService::freePortFixCommand(), api);
    QVERIFY(QTest::qWaitFor([&] { return f.entry(api.id, localized("serviceManager.fixApplied")).has_value(); }, 30000));
    QTest::qWait(1000); // past a port freeing's SIGTERM grace
    QVERIFY(ProcessInfo::isAlive(holder));
    QCOMPARE(listenersOf(f.scanner, api.port), QList<qint32>{holder});
    if (!anotherUser)
        QCOMPARE(f.runState(web.id), ServiceRunState::running);
}

// Apply Fix on a running service whose stop takes its whole grace (it
// ignores SIGTERM): the fix's command runs once nothing of the service runs,
// however long its stop takes, and the service starts again after it.
void TestServiceManager::aFixRunsOnceTheServiceHasEnded()
{
    TestEnvironment env;
    ManagerFixture f(100, 300, {}, 10000);
    ServiceConfig api = f.add("api", {});
    api.startCommand = QStringLiteral("trap '' TERM; while :; do sleep 0.2; done");
    f.state.config().services().replace(api);
    f.manager->startService(api.id);
    QVERIFY(f.waitFor(api.id, ServiceRunState::running));
    const qint32 group = *f.state.runs().serviceStatus(api.id)->pid;
    QVERIFY(waitUntilHandles(group));

    // What of its group the fix's command finds still running (an ended
    // leader kept unreaped runs no more).
    f.manager->applyFix(QStringLiteral("ps -e -o pgid=,stat= | awk '$1 == %1 && $2 !~ /^Z/ { n++ } END { print n + 0 }' "
                                       "> fix-saw")
                            .arg(group),
                        api);
    QVERIFY(QTest::qWaitFor([&] { return f.entry(api.id, localized("serviceManager.fixApplied")).has_value(); }, 60000));
    QFile saw(env.root() + "/fix-saw");
    QVERIFY(saw.open(QIODevice::ReadOnly));
    QCOMPARE(saw.readAll().trimmed(), QByteArray("0"));
    QVERIFY(f.waitFor(api.id, ServiceRunState::running));
    QVERIFY(*f.state.runs().serviceStatus(api.id)->pid != group);
}

void TestServiceManager::asksWhileAFixRuns_data()
{
    QTest::addColumn<QString>("ask");         // start, fix (again) or stop
    QTest::addColumn<bool>("duringCommand");  // else while the fix stops the service
    QTest::addColumn<bool>("wasRunning");     // else it had failed
    QTest::addColumn<bool>("runs");           // how it ends
    QTest::addColumn<int>("commands");        // fix commands begun
    QTest::addColumn<bool>("commandEnded");   // the one begun ran to its end
    QTest::newRow("Start while its command runs") << "start" << true << false << true << 1 << true;
    QTest::newRow("Start while it stops the service") << "start" << false << true << true << 1 << true;
    QTest::newRow("Apply Fix again while its command runs") << "fix" << true << true << true << 1 << true;
    QTest::newRow("Stop while it stops the service") << "stop" << false << true << false << 0 << false;
    QTest::newRow("Stop while its command runs") << "stop" << true << true << false << 1 << false;
}

// A Fix is an ask of its own: a stop, its command once nothing of the
// service runs, then the start. A Start asked meanwhile waits for it (the
// service never runs beside the command), a second Fix starts no second
// command, and a Stop ends it, its start and command included.
void TestServiceManager::asksWhileAFixRuns()
{
    QFETCH(QString, ask);
    QFETCH(bool, duringCommand);
    QFETCH(bool, wasRunning);
    QFETCH(bool, runs);
    QFETCH(int, commands);
    QFETCH(bool, commandEnded);
    TestEnvironment env;
    ManagerFixture f;
    ServiceConfig api = f.add("api", {});
    api.startCommand = QStringLiteral("trap 'sleep 1; exit 0' TERM; while :; do sleep 0.2; done");
    f.state.config().services().replace(api);
    std::optional<qint32> first;
    if (wasRunning) {
        f.manager->startService(api.id);
        QVERIFY(f.waitFor(api.id, ServiceRunState::running));
        first = f.state.runs().serviceStatus(api.id)->pid;
        QVERIFY(waitUntilHandles(*first));
    } else {
        f.state.runs().setRunState(api.id, ServiceRunState::error);
    }
    const QString runsFile = env.root() + "/fix-runs";
    const auto fixLines = [&](const QByteArray &word) {
        QFile file(runsFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count(word + '\n') : qsizetype(0);
    };
    // It waits for the test; one a failed row left ends without a word once
    // the test's folder is emptied.
    const QString command = QStringLiteral("echo begun >> fix-runs; while [ ! -e fix-release ]; do "
                                           "[ -e fix-runs ] || exit 0; sleep 0.05; done; echo ended >> fix-runs");
    const QString restarted = localized("serviceManager.restartingAfterFix");

    f.manager->applyFix(command, api);
    if (duringCommand)
        QVERIFY(QTest::qWaitFor([&] { return fixLines("begun") == 1; }, 30000));
    if (ask == QLatin1String("start"))
        f.manager->startService(api.id);
    else if (ask == QLatin1String("fix"))
        f.manager->applyFix(command, api);
    else
        f.manager->stopService(api.id);

    // While a command of the fix runs, the service does not.
    if (commands > 0) {
        QVERIFY(QTest::qWaitFor([&] { return fixLines("begun") >= 1; }, 30000));
        QTest::qWait(1000);
        QVERIFY(!isRunningOrStarting(f.runState(api.id)));
        QVERIFY(!f.processes.hasLiveProcess(api.id));
    }
    QFile(env.root() + "/fix-release").open(QIODevice::WriteOnly);
    if (runs) {
        QVERIFY(f.waitFor(api.id, ServiceRunState::running));
        QVERIFY(f.state.runs().serviceStatus(api.id)->pid != first);
    } else {
        QVERIFY(f.waitFor(api.id, ServiceRunState::stopped));
    }
    QTest::qWait(1500); // what an ended fix still had to do stays undone
    QCOMPARE(f.runState(api.id), runs ? ServiceRunState::running : ServiceRunState::stopped);
    QCOMPARE(f.processes.hasLiveProcess(api.id), runs);
    QCOMPARE(fixLines("begun"), qsizetype(commands));
    QCOMPARE(fixLines("ended"), qsizetype(commandEnded ? 1 : 0));
    QCOMPARE(f.messages(api.id).count(restarted), wasRunning && runs ? 1 : 0);
    QCOMPARE(f.messages(api.id).count(localized("serviceManager.fixApplied")), commandEnded ? 1 : 0);
}

// A Fix asked while a restart stops the service takes the restart's place:
// its command runs once nothing of the service runs, the service starts
// once, after it, and the restart is over (a later one is not refused as
// under way).
void TestServiceManager::aFixDuringARestartTakesItsPlace()
{
    TestEnvironment env;
    ManagerFixture f;
    ServiceConfig api = f.add("api", {});
    api.startCommand = QStringLiteral("trap 'sleep 1; exit 0' TERM; while :; do sleep 0.2; done");
    f.state.config().services().replace(api);
    f.manager->startService(api.id);
    QVERIFY(f.waitFor(api.id, ServiceRunState::running));
    const qint32 first = *f.state.runs().serviceStatus(api.id)->pid;
    QVERIFY(waitUntilHandles(first));

    f.manager->restartService(api.id);
    QCOMPARE(f.runState(api.id), ServiceRunState::stopping);
    f.manager->applyFix(QStringLiteral("ps -e -o pgid=,stat= | awk '$1 == %1 && $2 !~ /^Z/ { n++ } END { print n + 0 }' "
                                       "> fix-saw")
                            .arg(first),
                        api);
    QVERIFY(QTest::qWaitFor([&] { return f.entry(api.id, localized("serviceManager.fixApplied")).has_value(); }, 30000));
    QFile saw(env.root() + "/fix-saw");
    QVERIFY(saw.open(QIODevice::ReadOnly));
    QCOMPARE(saw.readAll().trimmed(), QByteArray("0"));
    QVERIFY(f.waitFor(api.id, ServiceRunState::running));
    const qint32 second = *f.state.runs().serviceStatus(api.id)->pid;
    QVERIFY(second != first);
    QTest::qWait(1500); // one start, not a second one for the restart
    QCOMPARE(*f.state.runs().serviceStatus(api.id)->pid, second);
    QCOMPARE(f.messages(api.id).count(localized("serviceManager.restartingAfterFix")), 1);

    f.now = f.now.addSecs(6); // past the restart policy's interval
    f.manager->restartService(api.id);
    QVERIFY(QTest::qWaitFor([&] {
        const auto status = f.state.runs().serviceStatus(api.id);
        return status->runState == ServiceRunState::running && status->pid != second;
    }, 30000));
    QVERIFY(!f.entry(api.id, localized("serviceManager.restartSkipped", {localized("serviceManager.alreadyRestarting")})));
}

void TestServiceManager::anEndedFixsCommandIsGoneBeforeAStart_data()
{
    QTest::addColumn<QString>("ask");        // what ends the fix: a stop, or a restart
    QTest::addColumn<bool>("startAtOnce");  // after a stop: a Start asked with it, else once it has stopped
    QTest::newRow("Stop, and Start at once") << "stop" << true;
    QTest::newRow("Stop, then Start once stopped") << "stop" << false;
    QTest::newRow("Restart") << "restart" << true;
}

// A fix's command that ignores SIGTERM does not outlive the end of its fix:
// its group gets SIGKILL after the grace, as a stopped service's does, and
// the service's shell begins only once nothing of that group runs, whether
// the start came with the ask that ended the fix or after it.
void TestServiceManager::anEndedFixsCommandIsGoneBeforeAStart()
{
    QFETCH(QString, ask);
    QFETCH(bool, startAtOnce);
    TestEnvironment env;
    ManagerFixture f(100, 300, {}, 1000);
    ServiceConfig api = f.add("api", {"hold"});
    // What of the command's group runs as the service's shell begins.
    api.startCommand = QStringLiteral("ps -e -o pgid=,stat= | awk -v g=\"$(cat fix-pid)\" "
                                      "'$1 == g && $2 !~ /^Z/ { n++ } END { print n + 0 }' > start-saw; ")
        + api.startCommand;
    f.state.config().services().replace(api);
    f.state.runs().setRunState(api.id, ServiceRunState::error);

    f.manager->applyFix(QStringLiteral("trap '' TERM; echo $$ > fix-pid; while :; do sleep 0.1; done"), api);
    qint32 group = 0;
    QVERIFY(QTest::qWaitFor([&] {
        QFile pid(env.root() + "/fix-pid");
        return pid.open(QIODevice::ReadOnly) && (group = pid.readAll().trimmed().toInt()) > 0;
    }, 30000));
    // A failed row leaves nothing of the command running.
    const auto endCommand = qScopeGuard([group] { ::kill(-group, SIGKILL); });
    QVERIFY(waitUntilHandles(group));

    if (ask == QLatin1String("restart")) {
        f.manager->restartService(api.id);
    } else {
        f.manager->stopService(api.id);
        if (!startAtOnce)
            QVERIFY(f.waitFor(api.id, ServiceRunState::stopped));
        f.manager->startService(api.id);
    }
    QVERIFY(f.waitFor(api.id, ServiceRunState::running));
    // Running is shown once the shell is spawned; it writes what it saw
    // once its start-up files are read.
    QByteArray sawText;
    QVERIFY(QTest::qWaitFor([&] {
        QFile saw(env.root() + "/start-saw");
        return saw.open(QIODevice::ReadOnly) && (sawText = saw.readAll()).endsWith('\n');
    }, 30000));
    QCOMPARE(sawText.trimmed(), QByteArray("0"));
    // Its shell is reaped too: nothing of the command is left.
    QVERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(group)));
    QVERIFY(f.entry(api.id, localized("serviceManager.fixCalledOff")).has_value());
    QVERIFY(!f.entry(api.id, localized("serviceManager.fixApplied")).has_value());
}

void TestServiceManager::aFixIsUnderWayFromItsAskToItsEnd_data()
{
    QTest::addColumn<bool>("wasRunning"); // else it had failed
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("stopped");    // a Stop asked while the fix stops the service
    QTest::addColumn<QString>("endKey");  // the log's word on how it ended
    QTest::newRow("applied to a running service") << true << "true" << false << "serviceManager.fixApplied";
    QTest::newRow("failed on a failed service") << false << "exit 1" << false << "serviceManager.fixFailed";
    QTest::newRow("called off while it stops the service") << true << "true" << true << "serviceManager.fixCalledOff";
}

// From the moment Apply Fix is asked (the stop it asks included) until the
// fix has ended, however it ended, the service's fix is under way: what
// shows Apply Fix offers it again only after.
void TestServiceManager::aFixIsUnderWayFromItsAskToItsEnd()
{
    QFETCH(bool, wasRunning);
    QFETCH(QString, command);
    QFETCH(bool, stopped);
    QFETCH(QString, endKey);
    TestEnvironment env;
    ManagerFixture f;
    ServiceConfig api = f.add("api", {"hold"});
    if (wasRunning) {
        f.manager->startService(api.id);
        QVERIFY(f.waitFor(api.id, ServiceRunState::running));
    } else {
        f.state.runs().setRunState(api.id, ServiceRunState::error);
    }
    QList<bool> told;
    connect(&f.state.runs(), &ServiceRuns::serviceChanged, this, [&](const QUuid &id) {
        const std::optional<ServiceStatus> status = f.state.runs().serviceStatus(id);
        if (id == api.id && status && (told.isEmpty() || told.last() != status->fixUnderWay))
            told.append(status->fixUnderWay);
    });

    f.manager->applyFix(command, api);
    QVERIFY(f.state.runs().serviceStatus(api.id)->fixUnderWay);
    if (stopped)
        f.manager->stopService(api.id);
    QVERIFY(QTest::qWaitFor([&] { return f.entry(api.id, localized(endKey)).has_value(); }, 30000));
    QVERIFY(QTest::qWaitFor([&] { return isStoppedOrError(f.runState(api.id)) || f.runState(api.id) == ServiceRunState::running; }, 30000));
    QVERIFY(!f.state.runs().serviceStatus(api.id)->fixUnderWay);
    QCOMPARE(told, (QList<bool>{true, false}));
}

void TestServiceManager::remoteServiceFailsPlainly()
{
    ManagerFixture f;
    ServiceConfig remote = f.add("remote", {});
    remote.type = ServiceType::remote;
    f.state.config().services().replace(remote);
    f.manager->startService(remote.id);
    QVERIFY(f.waitFor(remote.id, ServiceRunState::error));
    const QString noHost = SSHError{SSHError::Kind::noHost, 0, {}}.description();
    QVERIFY(f.entry(remote.id, localized("diagnosticHeuristic.startFailed.summary", {noHost})).has_value());
    f.manager->stopService(remote.id);
    QVERIFY(f.waitFor(remote.id, ServiceRunState::stopped));
    QCOMPARE(f.entry(remote.id, localized("serviceManager.stopReportedFailure", {noHost}))->level, LogLevel::warn);
}

ZORLA_TEST(TestServiceManager)
// Two services on one port: the second's start is refused with a reason
// naming the first, whose process lives on; the second reads stopped, and
// its stop, port check included, leaves that process alone.
void TestServiceManager::anotherServicesProcessIsNeverEndedForAPort()
{
    TestEnvironment env;
    ManagerFixture f;
    const ServiceConfig web = f.add("web", {});
    ServiceConfig copy = f.add("copy", {});
    ServiceConfig first = web;
    first.startCommand = QStringLiteral("exec '%1' listen:%2 hold").arg(helper()).arg(web.port);
    f.state.config().services().replace(first);
    copy.port = web.port;
    copy.startCommand = first.startCommand;
    f.state.config().services().replace(copy);
    f.manager->startService(web.id);
    QVERIFY(f.waitFor(web.id, ServiceRunState::running));
    const qint32 pid = *f.state.runs().serviceStatus(web.id)->pid;
    QVERIFY(QTest::qWaitFor([&] { return listenersOf(f.scanner, web.port) == QList<qint32>{pid}; }, 30000));

    const QString reason = localized("service.portUsedByService", {QVariant::fromValue<qint64>(web.port), QStringLiteral("web")});
    f.manager->startService(copy.id);
    QVERIFY(QTest::qWaitFor([&] { return f.entry(copy.id, reason).has_value(); }, 30000));
    QCOMPARE(f.runState(copy.id), ServiceRunState::stopped);
    const std::optional<PortHolder> holder = f.state.runs().serviceStatus(copy.id)->portHolder;
    QVERIFY(holder.has_value());
    QCOMPARE(holder->service, std::optional<QUuid>(web.id));
    QCOMPARE(holder->pid, pid);

    f.manager->stopService(copy.id);
    QVERIFY(f.waitFor(copy.id, ServiceRunState::stopped));
    QTest::qWait(1000); // past a port freeing's SIGTERM grace
    QVERIFY(ProcessInfo::isAlive(pid));
    QCOMPARE(f.runState(web.id), ServiceRunState::running);
    QCOMPARE(listenersOf(f.scanner, web.port), QList<qint32>{pid});
}

// A server started for another service that the program no longer holds
// (its command ended, or an earlier run started it) is that service's: a
// start on its port is refused naming it, and the server lives on.
void TestServiceManager::serverLeftForAnotherServiceIsNeverEndedForAPort()
{
    TestEnvironment env;
    ManagerFixture f;
    const ServiceConfig web = f.add("web", {});
    ServiceConfig copy = f.add("copy", {});
    copy.port = web.port;
    f.state.config().services().replace(copy);
    ChildProcess server;
    ChildProcess::Options options;
    options.program = helper();
    options.arguments = {QStringLiteral("listen:%1").arg(web.port), QStringLiteral("hold")};
    options.output = ChildProcess::Output::discard;
    options.environment = ServiceMark::environment(web.id);
    QVERIFY(server.start(options));
    const auto ended = qScopeGuard([&server] { endChild(&server); });
    QVERIFY(waitForListener(f.scanner, web.port));

    const QString reason = localized("service.portUsedByService", {QVariant::fromValue<qint64>(web.port), QStringLiteral("web")});
    f.manager->startService(copy.id);
    QVERIFY(QTest::qWaitFor([&] { return f.entry(copy.id, reason).has_value(); }, 30000));
    QCOMPARE(f.runState(copy.id), ServiceRunState::stopped);
    // Its stop frees its port of anything but another service's server.
    f.manager->stopService(copy.id);
    QVERIFY(f.waitFor(copy.id, ServiceRunState::stopped));
    QTest::qWait(1000); // past a port freeing's SIGTERM grace
    QVERIFY(server.isRunning());
}

void TestServiceManager::anotherUsersListenerIsNeverEndedForAPort_data()
{
    QTest::addColumn<bool>("restart"); // a rule's Restart Service: a stop, then the start
    QTest::newRow("start") << false;
    QTest::newRow("restart") << true;
}

// Run as root, the program never ends another user's listener on a
// service's port, neither for its stop nor for its start: the start is
// refused, with the holder named in the service's log and on its card, and
// the listener lives on.
void TestServiceManager::anotherUsersListenerIsNeverEndedForAPort()
{
    QFETCH(bool, restart);
    if (!TestPrivileges::isRealRoot())
        QSKIP("acting as another user needs the machine's root");
    TestEnvironment env;
    ManagerFixture f;
    ServiceConfig api = f.add("api", {});
    api.startCommand = QStringLiteral("exec '%1' listen:%2 hold").arg(helper()).arg(api.port);
    f.state.config().services().replace(api);
    ChildProcess stranger;
    ChildProcess::Options options;
    options.program = QStringLiteral("setpriv");
    options.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", helper(),
                         QStringLiteral("listen:%1").arg(api.port), "hold"};
    options.output = ChildProcess::Output::discard;
    QVERIFY(stranger.start(options));
    const auto ended = qScopeGuard([&stranger] { endChild(&stranger); });
    QVERIFY(waitForListener(f.scanner, api.port));
    const std::optional<ProcessTable::Process> process = ProcessTable::process(stranger.pid());
    QVERIFY(process);
    const QString refusal = localized("service.portHeldByAnotherUser",
                                      {QVariant::fromValue<qint64>(api.port), process->command,
                                       QVariant::fromValue<qint64>(stranger.pid())});

    if (restart)
        f.manager->restartService(api.id);
    else
        f.manager->startService(api.id);
    QVERIFY(QTest::qWaitFor([&] { return f.entry(api.id, refusal).has_value() || !stranger.isRunning(); }, 60000));
    QVERIFY2(stranger.isRunning(), "the start ended another user's listener");
    QCOMPARE(f.entry(api.id, refusal)->level, LogLevel::warn);
    QCOMPARE(f.runState(api.id), ServiceRunState::stopped);
    QCOMPARE(f.state.runs().serviceStatus(api.id)->portHolder,
             std::optional<PortHolder>(PortHolder{stranger.pid(), {}, {}, true}));
    QVERIFY(!f.processes.hasLiveProcess(api.id));
    QTest::qWait(1000); // past a port freeing's SIGTERM grace
    QVERIFY(stranger.isRunning());
    QCOMPARE(listenersOf(f.scanner, api.port), QList<qint32>{stranger.pid()});
}

// A running service taken out of the configuration is stopped with its
// escalation (here its process ignores SIGTERM), and its record goes.
void TestServiceManager::deletedServiceIsStoppedWithItsProcess()
{
    TestEnvironment env;
    ManagerFixture f;
    const ServiceConfig worker = f.add("worker", {"ignore-term", "say:ready", "hold"});
    f.manager->startService(worker.id);
    QVERIFY(f.waitFor(worker.id, ServiceRunState::running));
    const qint32 pid = *f.state.runs().serviceStatus(worker.id)->pid;
    const QString record = f.processes.files().recordPath(worker.id);
    QVERIFY(QFile::exists(record));

    f.state.config().services().remove(worker.id);
    QVERIFY(QTest::qWaitFor([&] { return ProcessInfo::liveGroupMembers(pid).isEmpty(); }, 30000));
    QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(record); }, 10000));
    // The stop lets go of the group at its next look, once it is empty.
    QVERIFY(QTest::qWaitFor([&] { return !f.processes.hasLiveProcess(worker.id); }, 10000));
}

// A deleted service's entry goes once nothing of it may still run: one
// deleted stopped, running (its stop ends it first), while a stop follows
// what ignores SIGTERM, and while starting, round after round.
void TestServiceManager::deletedServicesLeaveNoEntryBehind()
{
    TestEnvironment env;
    ManagerFixture f;
    const ServiceLedger &ledger = *f.processes.ledger();
    const ServiceConfig kept = f.add("kept", {"hold"});
    f.manager->startService(kept.id);
    QVERIFY(f.waitFor(kept.id, ServiceRunState::running));
    const qsizetype before = ledger.entryCount();
    for (int round = 0; round < 3; ++round) {
        const ServiceConfig idle = f.add("idle", {"hold"});
        const ServiceConfig running = f.add("running", {"say:ready", "hold"});
        const ServiceConfig stopping = f.add("stopping", {"ignore-term", "say:ready", "hold"});
        const ServiceConfig starting = f.add("starting", {"hold"});
        for (const ServiceConfig &started : {running, stopping}) {
            f.manager->startService(started.id);
            QVERIFY(f.waitFor(started.id, ServiceRunState::running));
        }
        const qint32 held = *f.state.runs().serviceStatus(stopping.id)->pid;
        // By their start times too: once the group has ended its number may
        // lead another test's group (a test of this folder hands numbers out
        // again).
        const QList<ProcessInfo::GroupMember> members = ProcessInfo::groupMembers(held);
        QVERIFY(!members.isEmpty());
        f.manager->stopService(stopping.id);
        QVERIFY(QTest::qWaitFor([&] { return f.processes.hasLiveProcess(stopping.id); }, 10000));
        f.manager->startService(starting.id);
        for (const ServiceConfig &gone : {idle, running, stopping, starting})
            f.state.config().services().remove(gone.id);
        QVERIFY2(QTest::qWaitFor([&] { return ledger.entryCount() == before; }, 30000),
                 qPrintable(QStringLiteral("round %1: %2 entries, %3 before")
                                .arg(round)
                                .arg(ledger.entryCount())
                                .arg(before)));
        QVERIFY(ProcessInfo::stillInGroup(held, members).isEmpty());
    }
}

// Each ask of a service ends the one before it: what the older one still
// had coming is dropped with it, and the entry of a service deleted
// meanwhile stays while an ask of it is carried out.
void TestServiceManager::aNewerAskEndsTheOlderOne()
{
    ServiceLedger ledger;
    bool configured = true;
    ledger.setServiceLookup([&configured](const QUuid &) { return configured; });
    const QUuid id = QUuid::createUuid();
    bool staleStepRan = false;
    bool laterStepRan = false;
    ServiceOperation *earlier = ledger.begin(id);
    QTimer::singleShot(0, earlier, [&] { staleStepRan = true; });
    configured = false;
    ledger.forgetIfGone(id);
    QVERIFY(ledger.find(id));
    ServiceOperation *later = ledger.begin<StopOperation>(id);
    QCOMPARE(ledger.current(id), later);
    // Due after the earlier one's: by then that one has had its turn.
    QTimer::singleShot(0, later, [&] { laterStepRan = true; });
    QTRY_VERIFY(laterStepRan);
    QVERIFY(!staleStepRan);
    ledger.finish(later);
    QCOMPARE(ledger.current(id), nullptr);
    ledger.forgetIfGone(id);
    QVERIFY(!ledger.find(id));
}

#include "tst_ServiceManager.moc"
