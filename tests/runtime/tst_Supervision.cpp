#include "common/FdCapture.h"
#include "common/LeftProcesses.h"
#include "common/RealRoot.h"
#include "common/SignalDisposition.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/ProcessInfo.h"
#include "runtime/ManagerFixture.h"
#include "runtime/QuitFlow.h"
#include "runtime/ReconcileTimer.h"
#include "runtime/ServiceMark.h"
#include "l10n/TextLookup.h"
#include "runtime/ServiceSupervisor.h"

#include <QScopeGuard>
#include <QTest>

Q_DECLARE_METATYPE(ServiceRunState)

using namespace RuntimeFixtures;

namespace {

struct SupervisorFixture : ManagerFixture {
    explicit SupervisorFixture(int killGraceMs = 2000)
        : ManagerFixture(100, 300, {}, killGraceMs),
          supervisor(ServiceSupervisor::Parts{&state, manager.get(), &scanner, &killer, &ssh, &processes})
    {
    }

    void refresh()
    {
        bool done = false;
        supervisor.refreshLocalServiceStates([&] { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 60000));
    }

    std::optional<qint32> pid(const QUuid &id) const { return state.runs().serviceStatus(id)->pid; }

    // A failure's banner, as a failed start leaves it.
    void diagnose(const QUuid &id, const QString &summary)
    {
        DiagnosticResult diagnosis;
        diagnosis.id = QUuid::createUuid();
        diagnosis.serviceId = id;
        diagnosis.summary = summary;
        state.runs().setDiagnosis(id, diagnosis);
    }

    // "Stop Services and Quit" until the sweep is done: how many services the
    // question counted; 0 when it did not ask to wait, -1 when the sweep did
    // not end.
    qint64 quitStoppingServices()
    {
        qint64 asked = 0;
        QuitFlow flow(&state.runs(), &supervisor, [&](qint64 active) {
            asked = active;
            return QuitFlow::Choice::stopServicesAndQuit;
        }, QuitFlow::Timings{50, 20});
        QSignalSpy ready(&flow, &QuitFlow::readyToTerminate);
        if (flow.requestQuit() != QuitFlow::Reply::terminateLater)
            return 0;
        return ready.wait(30000) ? asked : -1;
    }

    ServiceSupervisor supervisor;
};

} // namespace

class TestSupervision : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void reconcileRule_data();
    void reconcileRule();
    void aChangeDuringTheLookStands_data();
    void aChangeDuringTheLookStands();
    void anotherUsersListenerIsNeverTheServices();
    void refreshFollowsWhatListens();
    void detectionMarksListenersRunning();
    void profileStartsWhatTheLaunchLookFoundIdle();
    void failedStartKeepsItsDiagnosis();
    void sweepActsOnlyOnTheGivenServices();
    void profiles();
    void asksWhileItStopsEndAsTheLastOne_data();
    void asksWhileItStopsEndAsTheLastOne();
    void stopAllOrAProfileEndsAFix_data();
    void stopAllOrAProfileEndsAFix();
    void quitFlow();
    void quitWaitsThenSweeps();
    void reconcileTicksNeverOverlap();
    void workerRunsWhileItsProcessLives();
    void quitEndsEveryServiceWithALiveProcess_data();
    void quitEndsEveryServiceWithALiveProcess();
    void quitEndsTheGroupAStopFollows_data();
    void quitEndsTheGroupAStopFollows();
    void partOfAServiceThatRunsIsCountedAlike();
};

void TestSupervision::reconcileRule_data()
{
    QTest::addColumn<ServiceRunState>("noted");
    QTest::addColumn<int>("listener"); // 0: nothing listens
    QTest::addColumn<ServiceRunState>("expected");
    QTest::addColumn<int>("expectedPid");
    QTest::addColumn<bool>("diagnosed"); // a failed start's diagnosis is shown
    QTest::addColumn<QString>("mark"); // the listener's: "", "other" (another service's) or "own"
    QTest::newRow("running, free") << ServiceRunState::running << 0 << ServiceRunState::stopped << 0 << false << "";
    // Its banner was dismissed: nothing holds it in error.
    QTest::newRow("error, free") << ServiceRunState::error << 0 << ServiceRunState::stopped << 0 << false << "";
    QTest::newRow("failed start, free") << ServiceRunState::error << 0 << ServiceRunState::error << 0 << true << "";
    // Something else took the port since: the failure is still what the card shows.
    QTest::newRow("failed start, listener") << ServiceRunState::error << 400 << ServiceRunState::error << 0 << true << "";
    QTest::newRow("stopped, free") << ServiceRunState::stopped << 0 << ServiceRunState::stopped << 0 << false << "";
    // Added since launch and never started.
    QTest::newRow("unknown, free") << ServiceRunState::unknown << 0 << ServiceRunState::stopped << 0 << false << "";
    QTest::newRow("running, same pid") << ServiceRunState::running << 100 << ServiceRunState::running << 100 << false << "";
    QTest::newRow("running, new pid") << ServiceRunState::running << 200 << ServiceRunState::running << 200 << false << "";
    QTest::newRow("unknown, listener") << ServiceRunState::unknown << 300 << ServiceRunState::running << 300 << false << "";
    // Started for another service, whatever the program holds of it now.
    QTest::newRow("running, another service's server")
        << ServiceRunState::running << 500 << ServiceRunState::stopped << 0 << false << "other";
    QTest::newRow("unknown, another service's server")
        << ServiceRunState::unknown << 500 << ServiceRunState::stopped << 0 << false << "other";
    // What the service's start command left serving (it carries the
    // service's mark): the service runs, started by the program, and no
    // crash told before stands.
    QTest::newRow("unknown, the service's own server")
        << ServiceRunState::unknown << 600 << ServiceRunState::running << 600 << false << "own";
    QTest::newRow("failed start, the service's own server")
        << ServiceRunState::error << 600 << ServiceRunState::running << 600 << true << "own";
    QTest::newRow("stopped, the service's own server")
        << ServiceRunState::stopped << 600 << ServiceRunState::running << 600 << false << "own";
}

void TestSupervision::reconcileRule()
{
    QFETCH(ServiceRunState, noted);
    QFETCH(int, listener);
    QFETCH(ServiceRunState, expected);
    QFETCH(int, expectedPid);
    QFETCH(bool, diagnosed);
    QFETCH(QString, mark);
    SupervisorFixture f;
    const ServiceConfig api = f.add("api", {});
    const ServiceConfig web = f.add("web", {});
    f.state.runs().setRunState(api.id, noted, noted == ServiceRunState::running ? std::optional<qint32>(100) : std::nullopt);
    if (diagnosed)
        f.diagnose(api.id, QStringLiteral("Start failed: exited with 1"));
    std::optional<PortScannerService::Listener> found;
    if (listener) {
        found.emplace();
        found->pid = listener;
        if (!mark.isEmpty())
            found->mark = mark == "own" ? api.id : web.id;
    }
    f.supervisor.reconcileRunState(api.id, found, noted);
    QCOMPARE(f.runState(api.id), expected);
    if (mark == "other")
        QCOMPARE(f.state.runs().find(api.id)->portHolder, std::optional<PortHolder>(PortHolder{listener, web.id, "web"}));
    QCOMPARE(f.state.runs().find(api.id)->spawnedByUs, mark == "own");
    QCOMPARE(f.pid(api.id).value_or(0), expectedPid);
    // The banner stays exactly as long as the failure is what the card shows.
    QCOMPARE(f.state.runs().diagnosis(api.id).has_value(), diagnosed && expected == ServiceRunState::error);
    // A stopped or failed service that runs now without a start of the
    // user's says so in its log.
    const bool unasked = expected == ServiceRunState::running
        && (noted == ServiceRunState::stopped || noted == ServiceRunState::error);
    QCOMPARE(f.entry(api.id, localized("notification.serviceStartedBody", {api.name})).has_value(), unasked);
}

void TestSupervision::aChangeDuringTheLookStands_data()
{
    QTest::addColumn<ServiceRunState>("now"); // what the store holds when the look answers
    QTest::addColumn<bool>("diagnosed");
    // Its process ended while the ports were looked at.
    QTest::newRow("a failure told with its diagnosis") << ServiceRunState::error << true;
    QTest::newRow("a start begun") << ServiceRunState::starting << false;
}

// A look at the ports answers for the moment it began: what was told of a
// service since (its failure with the diagnosis, a start) is newer and
// stands, even when nothing listens.
void TestSupervision::aChangeDuringTheLookStands()
{
    QFETCH(ServiceRunState, now);
    QFETCH(bool, diagnosed);
    SupervisorFixture f;
    const ServiceConfig api = f.add("api", {});
    f.state.runs().setRunState(api.id, ServiceRunState::running, 100);
    f.state.runs().setRunState(api.id, now);
    if (diagnosed)
        f.diagnose(api.id, QStringLiteral("Start failed: Cannot find module 'express'"));
    f.supervisor.reconcileRunState(api.id, std::nullopt, ServiceRunState::running);
    QCOMPARE(f.runState(api.id), now);
    QCOMPARE(f.state.runs().diagnosis(api.id).has_value(), diagnosed);
}

// Run as root, the program never takes another user's listener on a
// service's port for the service, whatever it carries, and its Stop does
// not end it: the service reads stopped, with the port's holder named.
void TestSupervision::anotherUsersListenerIsNeverTheServices()
{
    if (!TestPrivileges::isRealRoot())
        QSKIP("acting as another user needs the machine's root");
    SupervisorFixture f;
    const ServiceConfig api = f.add("api", {});
    ChildProcess stranger;
    ChildProcess::Options options;
    options.program = QStringLiteral("setpriv");
    options.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", helper(),
                         QStringLiteral("listen:%1").arg(api.port), "hold"};
    options.environment = ServiceMark::environment(api.id);
    options.output = ChildProcess::Output::discard;
    QVERIFY(stranger.start(options));
    const auto ended = qScopeGuard([&stranger] { endChild(&stranger); });
    QVERIFY(waitForListener(f.scanner, api.port));

    bool done = false;
    f.supervisor.detectAlreadyRunningServices([&done] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
    QCOMPARE(f.runState(api.id), ServiceRunState::stopped);
    QCOMPARE(f.state.runs().find(api.id)->portHolder, std::optional<PortHolder>(PortHolder{stranger.pid(), {}, {}, true}));

    f.manager->stopService(api.id);
    QVERIFY(f.waitFor(api.id, ServiceRunState::stopped));
    QTest::qWait(2000); // past the stop's look at the port and a port kill's grace
    QVERIFY(stranger.isRunning());
    f.refresh();
    QCOMPARE(f.runState(api.id), ServiceRunState::stopped);
    QVERIFY(stranger.isRunning());
}

void TestSupervision::refreshFollowsWhatListens()
{
    SupervisorFixture f;
    const ServiceConfig api = f.add("api", {});
    const ServiceConfig busy = f.add("busy", {});
    auto listener = startHelper({QStringLiteral("listen:%1").arg(api.port), QStringLiteral("hold")});
    auto other = startHelper({QStringLiteral("listen:%1").arg(busy.port), QStringLiteral("hold")});
    QVERIFY(waitForListener(f.scanner, api.port) && waitForListener(f.scanner, busy.port));
    f.state.runs().setRunState(busy.id, ServiceRunState::starting);
    f.state.runs().setRunState(api.id, ServiceRunState::error);
    f.refresh();
    QCOMPARE(f.runState(api.id), ServiceRunState::running);
    QCOMPARE(f.pid(api.id), std::optional<qint32>(listener->pid()));
    QCOMPARE(f.runState(busy.id), ServiceRunState::starting); // never probed while starting

    endChild(listener.get());
    f.refresh();
    QCOMPARE(f.runState(api.id), ServiceRunState::stopped);
    endChild(other.get());
}

void TestSupervision::detectionMarksListenersRunning()
{
    SupervisorFixture f;
    const ServiceConfig api = f.add("api", {});
    const ServiceConfig idle = f.add("idle", {QStringLiteral("hold")});
    ServiceConfig remote = f.add("remote", {});
    remote.type = ServiceType::remote;
    f.state.config().services().replace(remote);
    auto listener = startHelper({QStringLiteral("listen:%1").arg(api.port), QStringLiteral("hold")});
    auto remoteLookalike = startHelper({QStringLiteral("listen:%1").arg(remote.port), QStringLiteral("hold")});
    QVERIFY(waitForListener(f.scanner, api.port) && waitForListener(f.scanner, remote.port));
    const ServiceConfig chosen = f.add("chosen", {});
    f.state.runs().setRunState(chosen.id, ServiceRunState::starting); // the user was quicker than the look
    QCOMPARE(f.runState(idle.id), ServiceRunState::unknown);
    bool done = false;
    f.supervisor.detectAlreadyRunningServices([&done] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
    QCOMPARE(f.runState(api.id), ServiceRunState::running);
    QCOMPARE(f.pid(api.id), std::optional<qint32>(listener->pid()));
    // Nothing listens and nothing of ours runs: it is stopped, not "checking".
    QCOMPARE(f.runState(idle.id), ServiceRunState::stopped);
    QCOMPARE(f.runState(chosen.id), ServiceRunState::starting);
    QCOMPARE(f.runState(remote.id), ServiceRunState::unknown); // its checks decide
    QVERIFY(!f.state.runs().serviceStatus(api.id)->spawnedByUs);

    // Added after the launch (the API, the settings): one look at its port
    // says what it is, well before the next reconcile.
    const ServiceConfig added = f.add("added", {});
    ServiceConfig taken = f.add("taken", {});
    taken.port = api.port;
    f.state.config().services().replace(taken);
    QVERIFY(QTest::qWaitFor([&] { return f.runState(added.id) == ServiceRunState::stopped; }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return f.runState(taken.id) == ServiceRunState::running; }, 10000));
    QCOMPARE(f.pid(taken.id), std::optional<qint32>(listener->pid()));
    endChild(listener.get());
    endChild(remoteLookalike.get());
}

void TestSupervision::profileStartsWhatTheLaunchLookFoundIdle()
{
    SupervisorFixture f;
    const ServiceConfig web = f.add("web", {QStringLiteral("hold")});
    const EnvironmentProfile profile{QUuid::createUuid(), "work", {web.id}, false, 0};
    f.state.config().profiles().assign({profile});
    bool done = false;
    f.supervisor.detectAlreadyRunningServices([&done] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
    f.supervisor.applyProfile(profile.id);
    QVERIFY(f.waitFor(web.id, ServiceRunState::running));
}

void TestSupervision::failedStartKeepsItsDiagnosis()
{
    TestEnvironment env;
    SupervisorFixture f;
    ServiceConfig api = f.add("api", {});
    api.startCommand = QStringLiteral("echo 'cannot find module express' >&2; exit 1");
    f.state.config().services().replace(api);
    f.manager->startService(api.id);
    QVERIFY(f.waitFor(api.id, ServiceRunState::error));
    QVERIFY(f.state.runs().diagnosis(api.id));

    f.refresh(); // its port is free, as it was when the start failed
    QCOMPARE(f.runState(api.id), ServiceRunState::error);
    QVERIFY(f.state.runs().diagnosis(api.id));

    // Dismissed: the free port decides again.
    f.state.runs().removeDiagnosis(api.id);
    f.refresh();
    QCOMPARE(f.runState(api.id), ServiceRunState::stopped);
}

void TestSupervision::sweepActsOnlyOnTheGivenServices()
{
    SupervisorFixture f;
    const ServiceConfig counted = f.add("counted", {});
    const ServiceConfig other = f.add("other", {});
    const ServiceConfig free = f.add("free", {});
    auto a = startHelper({QStringLiteral("listen:%1").arg(counted.port), QStringLiteral("hold")});
    auto b = startHelper({QStringLiteral("listen:%1").arg(other.port), QStringLiteral("hold")});
    QVERIFY(waitForListener(f.scanner, counted.port) && waitForListener(f.scanner, other.port));
    bool done = false;
    FdCapture log(STDERR_FILENO);
    f.supervisor.stopAllServicesAndWait({counted.id, free.id}, [&](const QStringList &) { done = true; });
    QVERIFY(QTest::qWaitFor([&] { return done; }, 60000));
    const QString lines = log.text();
    QVERIFY2(lines.contains(QStringLiteral("[Quit] force-stop local counted on :%1 via PortKiller\n").arg(counted.port)),
             qPrintable(lines));
    QVERIFY2(lines.contains(QStringLiteral("[Quit] force-stop local free on :%1 already free\n").arg(free.port)),
             qPrintable(lines));
    QVERIFY(QTest::qWaitFor([&] { return !a->isRunning(); }, 60000));
    QVERIFY(b->isRunning());
    endChild(b.get());
}

void TestSupervision::profiles()
{
    SupervisorFixture f;
    const ServiceConfig member = f.add("member", {QStringLiteral("hold")});
    const ServiceConfig outsider = f.add("outsider", {});
    f.state.runs().setRunState(member.id, ServiceRunState::stopped);
    f.state.runs().setRunState(outsider.id, ServiceRunState::running, 999999);
    const EnvironmentProfile profile{QUuid::createUuid(), "work", {QUuid::createUuid(), member.id}, false, 0};
    f.state.config().profiles().assign({profile});
    const std::optional<QUuid> before = f.state.config().activeProfileId();
    f.supervisor.applyProfile(QUuid::createUuid());
    QCOMPARE(f.state.config().activeProfileId(), before);
    f.supervisor.applyProfile(profile.id);
    QCOMPARE(f.state.config().activeProfileId(), std::optional<QUuid>(profile.id));
    QVERIFY(f.runState(member.id) == ServiceRunState::starting || f.runState(member.id) == ServiceRunState::running);
    QVERIFY(f.runState(outsider.id) == ServiceRunState::stopping || f.runState(outsider.id) == ServiceRunState::stopped);
    QVERIFY(f.waitFor(member.id, ServiceRunState::running));
    QVERIFY(f.waitFor(outsider.id, ServiceRunState::stopped));
}

void TestSupervision::asksWhileItStopsEndAsTheLastOne_data()
{
    QTest::addColumn<QStringList>("asks");
    QTest::addColumn<bool>("runs");
    // After the first ask, each comes while its service is still stopping.
    QTest::newRow("profile chosen again") << QStringList{"A", "B", "A"} << true;
    QTest::newRow("and away again") << QStringList{"A", "B", "A", "B"} << false;
    QTest::newRow("start all") << QStringList{"A", "stop all", "start all"} << true;
    QTest::newRow("start all, then stop all") << QStringList{"A", "B", "start all", "stop all"} << false;
}

// Profile A's service stops slowly (it ignores SIGTERM) when B is chosen;
// what is asked of it meanwhile is carried out once it has stopped, the
// last ask deciding.
void TestSupervision::asksWhileItStopsEndAsTheLastOne()
{
    QFETCH(QStringList, asks);
    QFETCH(bool, runs);
    TestEnvironment env;
    SupervisorFixture f(1500);
    ServiceConfig a = f.add("a", {});
    a.startCommand = QStringLiteral("trap '' TERM; while true; do sleep 0.2; done");
    f.state.config().services().replace(a);
    const ServiceConfig b = f.add("b", {QStringLiteral("hold")});
    const EnvironmentProfile profileA{QUuid::createUuid(), "A", {a.id}, false, 0};
    const EnvironmentProfile profileB{QUuid::createUuid(), "B", {b.id}, false, 1};
    f.state.config().profiles().assign({profileA, profileB});
    f.state.runs().setRunState(a.id, ServiceRunState::stopped);
    f.state.runs().setRunState(b.id, ServiceRunState::stopped);

    const QHash<QString, std::function<void()>> ask{
        {"A", [&] { f.supervisor.applyProfile(profileA.id); }},
        {"B", [&] { f.supervisor.applyProfile(profileB.id); }},
        {"start all", [&] { f.supervisor.startAllStopped(); }},
        {"stop all", [&] { f.supervisor.stopAllServices(); }},
    };
    ask[asks.first()]();
    QVERIFY(f.waitFor(a.id, ServiceRunState::running));
    const qint32 first = *f.pid(a.id);
    QVERIFY(waitUntilHandles(first));
    for (const QString &next : asks.mid(1)) {
        ask[next]();
        QCOMPARE(f.runState(a.id), ServiceRunState::stopping);
    }
    // Its stop ends with SIGKILL after the grace.
    QVERIFY(QTest::qWaitFor([&] { return !ProcessInfo::isGroupAlive(first); }, 60000));
    if (runs) {
        QVERIFY(f.waitFor(a.id, ServiceRunState::running));
        QVERIFY(f.pid(a.id) != first);
    } else {
        QVERIFY(f.waitFor(a.id, ServiceRunState::stopped));
        QTest::qWait(1500); // a start called off stays off
        QCOMPARE(f.runState(a.id), ServiceRunState::stopped);
        QVERIFY(!f.processes.hasLiveProcess(a.id));
    }
    // B's service, whenever it was asked to start, ends as the last ask of it says.
    const bool bRuns = asks.last() == QLatin1String("B") || asks.endsWith(QStringLiteral("start all"));
    QVERIFY(f.waitFor(b.id, bRuns ? ServiceRunState::running : ServiceRunState::stopped));
}

void TestSupervision::stopAllOrAProfileEndsAFix_data()
{
    QTest::addColumn<QString>("ask");
    QTest::newRow("stop all") << "stop all";
    QTest::newRow("a profile without it") << "profile";
}

// A Fix of a running service is under way (its command runs, the service
// stopped for it) when Stop All, or a profile without the service, is
// chosen: the service stays stopped, the fix's command ends with it.
void TestSupervision::stopAllOrAProfileEndsAFix()
{
    QFETCH(QString, ask);
    TestEnvironment env;
    SupervisorFixture f;
    const ServiceConfig api = f.add("api", {QStringLiteral("hold")});
    const ServiceConfig other = f.add("other", {QStringLiteral("hold")});
    const EnvironmentProfile elsewhere{QUuid::createUuid(), "elsewhere", {other.id}, false, 0};
    f.state.config().profiles().assign({elsewhere});
    f.state.runs().setRunState(other.id, ServiceRunState::stopped);
    f.manager->startService(api.id);
    QVERIFY(f.waitFor(api.id, ServiceRunState::running));
    const qint32 first = *f.pid(api.id);
    const QString runs = env.root() + "/fix-runs";
    const auto fixLines = [&](const QByteArray &word) {
        QFile file(runs);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count(word + '\n') : qsizetype(0);
    };
    f.manager->applyFix(QStringLiteral("echo begun >> fix-runs; while [ ! -e fix-release ]; do "
                                       "[ -e fix-runs ] || exit 0; sleep 0.05; done; echo ended >> fix-runs"),
                        api);
    QVERIFY(QTest::qWaitFor([&] { return fixLines("begun") == 1; }, 30000));
    QVERIFY(ProcessInfo::liveGroupMembers(first).isEmpty());

    if (ask == QLatin1String("stop all"))
        f.supervisor.stopAllServices();
    else
        f.supervisor.applyProfile(elsewhere.id);
    QFile(env.root() + "/fix-release").open(QIODevice::WriteOnly);
    QVERIFY(f.waitFor(api.id, ServiceRunState::stopped));
    QTest::qWait(1500); // what an ended fix still had to do stays undone
    QCOMPARE(f.runState(api.id), ServiceRunState::stopped);
    QVERIFY(!f.processes.hasLiveProcess(api.id));
    QCOMPARE(fixLines("ended"), qsizetype(0));
    QVERIFY(!f.entry(api.id, localized("serviceManager.restartingAfterFix")));
}

void TestSupervision::quitFlow()
{
    SupervisorFixture f;
    const ServiceConfig a = f.add("a", {});
    const ServiceConfig b = f.add("b", {});
    f.state.runs().setRunState(a.id, ServiceRunState::stopping);
    f.state.runs().setRunState(b.id, ServiceRunState::error);
    int asked = 0;
    qint64 count = 0;
    QuitFlow::Choice answer = QuitFlow::Choice::cancel;
    QuitFlow flow(&f.state.runs(), &f.supervisor, [&](qint64 n) {
        ++asked;
        count = n;
        return answer;
    });
    QCOMPARE(flow.requestQuit(), QuitFlow::Reply::terminateNow); // stopping does not count
    QCOMPARE(asked, 0);

    f.state.runs().setRunState(a.id, ServiceRunState::running, 999999);
    f.state.runs().setRunState(b.id, ServiceRunState::starting);
    QCOMPARE(flow.requestQuit(), QuitFlow::Reply::cancel);
    QCOMPARE(count, 2);
    QCOMPARE(f.runState(a.id), ServiceRunState::running);
    answer = QuitFlow::Choice::quitWithoutStopping;
    QCOMPARE(flow.requestQuit(), QuitFlow::Reply::terminateNow);
    QCOMPARE(f.runState(a.id), ServiceRunState::running);
    QCOMPARE(asked, 2);
}

void TestSupervision::quitWaitsThenSweeps()
{
    SupervisorFixture f;
    ServiceConfig api = f.add("api", {});
    api.startCommand = QStringLiteral("exec '%1' listen:%2 ignore-term hold").arg(helper()).arg(api.port);
    f.state.config().services().replace(api);
    const ServiceConfig bystander = f.add("bystander", {});
    f.manager->startService(api.id);
    QVERIFY(f.waitFor(api.id, ServiceRunState::running));
    auto other = startHelper({QStringLiteral("listen:%1").arg(bystander.port), QStringLiteral("hold")});
    QVERIFY(waitForListener(f.scanner, bystander.port));

    QuitFlow flow(&f.state.runs(), &f.supervisor, [](qint64) { return QuitFlow::Choice::stopServicesAndQuit; },
                  QuitFlow::Timings{50, 20});
    QSignalSpy ready(&flow, &QuitFlow::readyToTerminate);
    QCOMPARE(flow.requestQuit(), QuitFlow::Reply::terminateLater);
    QCOMPARE(flow.requestQuit(), QuitFlow::Reply::cancel); // a second request changes nothing
    QVERIFY(ready.wait(30000));
    QCOMPARE(ready.size(), 1);
    QVERIFY(other->isRunning()); // not counted in the question, so not swept
    endChild(other.get());
}

void TestSupervision::reconcileTicksNeverOverlap()
{
    int passes = 0;
    std::function<void()> finish;
    ReconcileTimer timer([&](std::function<void()> done) {
        ++passes;
        finish = done;
    }, nullptr, 30);
    timer.start();
    QVERIFY(QTest::qWaitFor([&] { return passes == 1; }, 60000));
    // Ticks come while the pass runs: skipped, none starts a second pass.
    QVERIFY(QTest::qWaitFor([&] { return timer.skippedTicks() > 1; }, 60000));
    QCOMPARE(passes, 1);
    finish();
    QVERIFY(QTest::qWaitFor([&] { return passes == 2; }, 60000));
    timer.stop();
    QVERIFY(!timer.isActive());
}

void TestSupervision::workerRunsWhileItsProcessLives()
{
    TestEnvironment env;
    SupervisorFixture f;
    ServiceConfig worker = f.add("worker", {});
    worker.startCommand = QStringLiteral("while :; do sleep 0.1; done"); // never listens
    f.state.config().services().replace(worker);
    f.manager->startService(worker.id);
    QVERIFY(f.waitFor(worker.id, ServiceRunState::running));
    const std::optional<qint32> pid = f.pid(worker.id);

    f.refresh();
    QCOMPARE(f.runState(worker.id), ServiceRunState::running);
    f.supervisor.startAllStopped();
    QTest::qWait(300);
    QCOMPARE(f.runState(worker.id), ServiceRunState::running);
    QCOMPARE(f.pid(worker.id), pid); // no second copy

    // Ended by nobody's asking: an error, which the next pass keeps while
    // nothing listens on its port.
    ::kill(-*pid, SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(!f.processes.hasLiveProcess(worker.id), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(f.runState(worker.id), ServiceRunState::error, 60000);
    f.refresh();
    QCOMPARE(f.runState(worker.id), ServiceRunState::error);

    // Something else listens on its port now: the crash stays told until
    // the user dismisses it, and only then the port decides.
    auto other = startHelper({QStringLiteral("listen:%1").arg(worker.port), QStringLiteral("hold")});
    QVERIFY(waitForListener(f.scanner, worker.port));
    f.refresh();
    QCOMPARE(f.runState(worker.id), ServiceRunState::error);
    QVERIFY(f.state.runs().diagnosis(worker.id).has_value());
    f.state.runs().removeDiagnosis(worker.id);
    f.refresh();
    QCOMPARE(f.runState(worker.id), ServiceRunState::running);
    QCOMPARE(f.pid(worker.id), std::optional<qint32>(other->pid()));
    QVERIFY(!f.state.runs().serviceStatus(worker.id)->spawnedByUs);
    endChild(other.get());
}

void TestSupervision::quitEndsEveryServiceWithALiveProcess_data()
{
    QTest::addColumn<ServiceRunState>("noted");
    // A health-failed server is in error while its process lives.
    QTest::newRow("error") << ServiceRunState::error;
    QTest::newRow("running") << ServiceRunState::running;
    // Its stop still waits for it to end.
    QTest::newRow("stopping") << ServiceRunState::stopping;
}

void TestSupervision::quitEndsEveryServiceWithALiveProcess()
{
    TestEnvironment env;
    QFETCH(ServiceRunState, noted);
    SupervisorFixture f;
    ServiceConfig worker = f.add("worker", {});
    // Its normal stop cannot end it: the sweep must.
    worker.startCommand = QStringLiteral("trap '' TERM; while :; do sleep 0.1; done");
    f.state.config().services().replace(worker);
    f.manager->startService(worker.id);
    QVERIFY(f.waitFor(worker.id, ServiceRunState::running));
    QVERIFY(waitUntilHandles(*f.state.runs().serviceStatus(worker.id)->pid));
    if (noted == ServiceRunState::stopping)
        f.manager->stopService(worker.id);
    else if (noted != ServiceRunState::running)
        f.state.runs().setRunState(worker.id, noted);

    QCOMPARE(f.quitStoppingServices(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!f.processes.hasLiveProcess(worker.id), 30000);
}

void TestSupervision::quitEndsTheGroupAStopFollows_data()
{
    QTest::addColumn<bool>("stopFirst");
    // The quit comes while the stop waits out its grace.
    QTest::newRow("during a stop") << true;
    // The quit's own stop leaves the member behind.
    QTest::newRow("stopped by the quit") << false;
}

// A service whose leader ends at SIGTERM while a member of its group runs
// on: the quit asks about it and ends the member, long before the stop's
// own SIGKILL would have come.
void TestSupervision::quitEndsTheGroupAStopFollows()
{
    TestEnvironment env;
    QFETCH(bool, stopFirst);
    SupervisorFixture f(120000);
    ServiceConfig worker = f.add("worker", {});
    const QString memberFile = env.root() + "/member.pid";
    worker.startCommand = QStringLiteral("(trap '' TERM; exec sleep 300) & echo $! > '%1'; wait").arg(memberFile);
    f.state.config().services().replace(worker);
    f.manager->startService(worker.id);
    QVERIFY(f.waitFor(worker.id, ServiceRunState::running));
    const qint32 leader = *f.pid(worker.id);
    qint32 member = 0;
    QVERIFY(QTest::qWaitFor([&] {
        QFile file(memberFile);
        member = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
        return member > 0 && ProcessInfo::processGroup(member) == leader;
    }, 30000));
    QVERIFY(waitUntilHandles(member));
    if (stopFirst) {
        f.manager->stopService(worker.id);
        // Its leader has ended; the member ignored the SIGTERM.
        QVERIFY(QTest::qWaitFor([&] { return !ProcessInfo::liveGroupMembers(leader).contains(leader); }, 30000));
        QTest::qWait(500);
        QCOMPARE(f.runState(worker.id), ServiceRunState::stopping);
    }

    QCOMPARE(f.quitStoppingServices(), 1);
    QVERIFY2(QTest::qWaitFor([&] { return ProcessInfo::liveGroupMembers(leader).isEmpty(); }, 60000),
             "a member of the service's group outlived the quit");
}

// A worker whose leader ended unasked while a member of its group runs on:
// the service is failed, but part of it runs. The header and the bulk menu
// count it as the quit question does, Start All Stopped does not start a
// second copy beside it, and the quit's stop ends the member.
void TestSupervision::partOfAServiceThatRunsIsCountedAlike()
{
    TestEnvironment env;
    SupervisorFixture f;
    ServiceConfig worker = f.add("worker", {});
    const QString memberFile = env.root() + "/member.pid";
    const QString starts = env.root() + "/starts";
    worker.startCommand =
        QStringLiteral("echo $$ >> '%1'; sleep 300 & echo $! > '%2'; exec sleep 600").arg(starts, memberFile);
    f.state.config().services().replace(worker);
    const ServiceConfig idle = f.add("idle", {QStringLiteral("hold")});
    f.manager->startService(worker.id);
    QVERIFY(f.waitFor(worker.id, ServiceRunState::running));
    const qint32 leader = *f.pid(worker.id);
    qint32 member = 0;
    QVERIFY(QTest::qWaitFor([&] {
        QFile file(memberFile);
        member = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
        return member > 0;
    }, 30000));
    const ProcessToEnd memberToEnd = ProcessToEnd::of(member);
    const auto endMember = qScopeGuard([&memberToEnd] { memberToEnd.kill(); });
    QCOMPARE(::kill(leader, SIGKILL), 0);
    QVERIFY(f.waitFor(worker.id, ServiceRunState::error));

    QVERIFY2(QTest::qWaitFor([&] { return f.state.runs().runningCount() == 1; }, 30000),
             "the header does not count the part that runs");
    QVERIFY(f.state.runs().serviceStatus(worker.id)->partRunning());
    QVERIFY(!f.state.runs().serviceStatus(idle.id)->countsAsRunning());
    f.supervisor.startAllStopped();
    QVERIFY(f.waitFor(idle.id, ServiceRunState::running));
    QCOMPARE(f.runState(worker.id), ServiceRunState::error);
    QFile started(starts);
    QVERIFY(started.open(QIODevice::ReadOnly));
    QCOMPARE(started.readAll().count('\n'), 1);

    const qint64 counted = f.state.runs().runningCount();
    QCOMPARE(counted, 2);
    QCOMPARE(f.quitStoppingServices(), counted);
    QVERIFY2(QTest::qWaitFor([&] { return LeftProcesses::ended(member); }, 30000), "the member outlived the quit");
    QCOMPARE(f.runState(worker.id), ServiceRunState::stopped);
    QVERIFY(!f.state.runs().serviceStatus(worker.id)->processesRun);
}

ZORLA_TEST(TestSupervision)
#include "tst_Supervision.moc"
