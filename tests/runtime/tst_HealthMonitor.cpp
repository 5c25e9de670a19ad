/*
 * Tests how HealthMonitor turns health-check results into the run store and into its signals,
 * across run states, service types and settings changes. Each test builds a Fixture, appends
 * ServiceConfigs and sets run states on the DazivState, and only then calls start(). From then on
 * the monitor drives a HealthCheckService with one timer per enabled service. It follows later
 * edits to the store, and it writes results back to state.runs() as lastHealthCheck, OK, latency,
 * failures and lanReachable. Local HTTP test servers answer with a chosen status and delay, and
 * their request counts show what was probed and when.
 */
#include "common/TestMain.h"
#include "runtime/HealthCheckService.h"
#include "runtime/HealthMonitor.h"
#include "runtime/HttpTestServer.h"
#include "state/DazivState.h"

#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

using namespace std::chrono_literals;

// QTest::addColumn and QFETCH carry data-driven values through QVariant, which needs these enums
// registered as metatypes.
Q_DECLARE_METATYPE(ServiceRunState)
Q_DECLARE_METATYPE(ServiceType)

namespace {

// Each call gets a fresh UUID, so several services made here stay distinct even when they share a
// URL. The interval is in seconds: the edit test sets 2.0 and reads back 2000 ms.
ServiceConfig healthService(const QString &url, ServiceType type = ServiceType::local, qint64 port = 3000)
{
    ServiceConfig c;
    c.id = QUuid::createUuid();
    c.name = QStringLiteral("svc");
    c.type = type;
    c.port = port;
    c.url = url;
    c.healthCheckEnabled = true;
    c.healthCheckInterval = 1.0;
    c.healthCheckFailThreshold = 10;
    return c;
}

// The monitor with its parts; the primary address is what the test says.
struct Fixture {
    // State and checks are declared before monitor, so they exist when the monitor is built from
    // pointers to them and are destroyed after it.
    DazivState state;
    HealthCheckService checks;
    // Left empty, the primary-address callback yields nullopt, which is the "no address" case.
    std::optional<QString> address;
    int addressAsked = 0;
    // The callback counts each call, so tests can assert whether a network probe was attempted at
    // all.
    HealthMonitor monitor{&state.runs(), &checks, [this] {
                              ++addressAsked;
                              return address;
                          }};
};

} // namespace

class TestHealthMonitor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void resultCountsOnlyInSomeRunStates_data();
    void resultCountsOnlyInSomeRunStates();
    void failuresReachRulesAndCpuCheck_data();
    void failuresReachRulesAndCpuCheck();
    void failuresOfAServiceNeverStartedAreNoEvents_data();
    void failuresOfAServiceNeverStartedAreNoEvents();
    void localNetworkProbe_data();
    void localNetworkProbe();
    void pausingFollowsRunState();
    void followsEditsAdditionsAndDeletions();
    void resultsOfReplacedSettingsAreDropped();
    void healthIsOfTheProcessThatRuns();
    void stopEndsAllMonitoring();
};

void TestHealthMonitor::resultCountsOnlyInSomeRunStates_data()
{
    QTest::addColumn<ServiceType>("type");
    QTest::addColumn<ServiceRunState>("before");
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<ServiceRunState>("after");
    using S = ServiceRunState;
    // The "local" rows show that an unknown or running local service is checked and ends up marked
    // running.
    QTest::newRow("local unknown") << ServiceType::local << S::unknown << true << S::running;
    QTest::newRow("local running") << ServiceType::local << S::running << true << S::running;
    // No process: nothing is probed, nothing shown.
    QTest::newRow("local error") << ServiceType::local << S::error << false << S::error;
    QTest::newRow("local starting") << ServiceType::local << S::starting << false << S::starting;
    QTest::newRow("local stopping") << ServiceType::local << S::stopping << false << S::stopping;
    // A remote service is checked even in error or unknown state, and a pass marks it running.
    QTest::newRow("remote error") << ServiceType::remote << S::error << true << S::running;
    QTest::newRow("remote unknown") << ServiceType::remote << S::unknown << true << S::running;
}

void TestHealthMonitor::resultCountsOnlyInSomeRunStates()
{
    QFETCH(ServiceType, type);
    QFETCH(ServiceRunState, before);
    QFETCH(bool, recorded);
    QFETCH(ServiceRunState, after);
    // The second server, which is always running, is a clock for the negative rows, since nothing
    // arrives to wait for there.
    HttpTestServer server(204), other(204);
    Fixture f;
    const ServiceConfig config = healthService(server.url(), type);
    f.state.config().services().append(config);
    f.state.runs().setRunState(config.id, before);
    // Ticks on the same beat: its second check comes after the first one
    // of the service under test would have been handed over.
    const ServiceConfig running = healthService(other.url());
    f.state.config().services().append(running);
    f.state.runs().setRunState(running.id, ServiceRunState::running);

    f.monitor.start();
    if (recorded)
        QTRY_VERIFY_WITH_TIMEOUT(f.state.runs().serviceStatus(config.id)->lastHealthCheck.has_value(), 30000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(other.requests().size() >= 2, 30000);
    const ServiceStatus status = *f.state.runs().serviceStatus(config.id);
    QCOMPARE(status.lastHealthCheck.has_value(), recorded);
    if (recorded) {
        QCOMPARE(status.lastHealthCheckOK, std::optional<bool>(true));
        // Latency must be present and non-negative on a recorded pass.
        QVERIFY(status.healthCheckLatencyMs && *status.healthCheckLatencyMs >= 0);
    }
    QCOMPARE(status.runState, after);
}

void TestHealthMonitor::failuresReachRulesAndCpuCheck_data()
{
    QTest::addColumn<ServiceType>("type");
    QTest::addColumn<bool>("withPid");
    QTest::addColumn<bool>("cpuCheck");
    QTest::newRow("local with pid") << ServiceType::local << true << true;
    QTest::newRow("local without pid") << ServiceType::local << false << false;
    QTest::newRow("remote with pid") << ServiceType::remote << true << false;
}

void TestHealthMonitor::failuresReachRulesAndCpuCheck()
{
    QFETCH(ServiceType, type);
    QFETCH(bool, withPid);
    QFETCH(bool, cpuCheck);
    HttpTestServer server(500);
    Fixture f;
    f.address = QStringLiteral("127.0.0.1");
    const ServiceConfig config = healthService(server.url(), type);
    f.state.config().services().append(config);
    // The test's own pid stands in for a live process, so the cpu request can carry a pid that
    // exists.
    const qint32 pid = qint32(::getpid());
    f.state.runs().setRunState(config.id, ServiceRunState::running,
                        withPid ? std::optional<qint32>(pid) : std::nullopt);
    QSignalSpy failed(&f.monitor, &HealthMonitor::healthCheckFailed);
    QSignalSpy cpu(&f.monitor, &HealthMonitor::cpuCheckRequested);

    f.monitor.start();
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(failed[0][0].value<QUuid>(), config.id);
    // The second signal argument is the consecutive failure count, starting at 1.
    QCOMPARE(failed[0][1].toLongLong(), 1);
    QCOMPARE(cpu.size(), 0); // the first failure alone does not ask
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 3, 30000);
    QCOMPARE(failed[1][1].toLongLong(), 2);
    QCOMPARE(failed[2][1].toLongLong(), 3);
    if (cpuCheck) {
        // Three failures give two cpu requests, one for the 2nd and one for the 3rd. This happens
        // only for a local service that has a pid.
        QCOMPARE(cpu.size(), 2); // every failure from the second on
        QCOMPARE(cpu[0][0].value<QUuid>(), config.id);
        QCOMPARE(cpu[0][1].toInt(), pid);
    } else {
        QCOMPARE(cpu.size(), 0);
    }
    // The address is set on purpose, so a failure that probed the network would have raised this
    // count.
    QCOMPARE(f.addressAsked, 0); // failures never probe the network
}

void TestHealthMonitor::failuresOfAServiceNeverStartedAreNoEvents_data()
{
    QTest::addColumn<ServiceType>("type");
    QTest::newRow("local") << ServiceType::local;
    QTest::newRow("remote") << ServiceType::remote;
}

void TestHealthMonitor::failuresOfAServiceNeverStartedAreNoEvents()
{
    QFETCH(ServiceType, type);
    HttpTestServer server(500);
    Fixture f;
    const ServiceConfig config = healthService(server.url(), type);
    // No run state is set, so the service stays unknown as loaded.
    f.state.config().services().append(config); // as loaded: unknown
    QSignalSpy failed(&f.monitor, &HealthMonitor::healthCheckFailed);
    f.monitor.start();
    // Failures still accumulate in the status, but with no started service they are neither events
    // nor a change of run state.
    QTRY_VERIFY_WITH_TIMEOUT(f.state.runs().serviceStatus(config.id)->consecutiveFailures >= 3, 30000);
    QCOMPARE(f.state.runs().serviceStatus(config.id)->runState, ServiceRunState::unknown);
    QCOMPARE(failed.size(), 0);
}

void TestHealthMonitor::localNetworkProbe_data()
{
    QTest::addColumn<ServiceType>("type");
    QTest::addColumn<bool>("hasAddress");
    QTest::addColumn<bool>("portListens");
    // lanReachable is nullopt when no address is known or the service is remote, because then
    // nothing probes.
    QTest::addColumn<std::optional<bool>>("reachable");
    QTest::newRow("listening") << ServiceType::local << true << true << std::optional<bool>(true);
    QTest::newRow("closed port") << ServiceType::local << true << false << std::optional<bool>(false);
    QTest::newRow("no address") << ServiceType::local << false << true << std::optional<bool>();
    QTest::newRow("remote") << ServiceType::remote << true << true << std::optional<bool>();
}

void TestHealthMonitor::localNetworkProbe()
{
    QFETCH(ServiceType, type);
    QFETCH(bool, hasAddress);
    QFETCH(bool, portListens);
    QFETCH(std::optional<bool>, reachable);
    HttpTestServer health(204);
    // A real listener supplies a free port. Closing it afterwards leaves a port number with
    // nothing listening, for the "closed port" row.
    QTcpServer servicePort;
    QVERIFY(servicePort.listen(QHostAddress::LocalHost));
    const quint16 port = servicePort.serverPort();
    if (!portListens)
        servicePort.close();
    Fixture f;
    if (hasAddress)
        f.address = QStringLiteral("127.0.0.1");
    const ServiceConfig config = healthService(health.url(), type, port);
    f.state.config().services().append(config);

    f.monitor.start();
    QTRY_VERIFY(f.state.runs().serviceStatus(config.id)->lastHealthCheck.has_value());
    if (reachable)
        QTRY_COMPARE(f.state.runs().serviceStatus(config.id)->lanReachable, reachable);
    // The pause shows that the value stays put, and that an expected nullopt is not filled in
    // late.
    QTest::qWait(300);
    QCOMPARE(f.state.runs().serviceStatus(config.id)->lanReachable, reachable);
    // The address callback is consulted only for local services.
    QCOMPARE(f.addressAsked > 0, type == ServiceType::local);
}

void TestHealthMonitor::pausingFollowsRunState()
{
    HttpTestServer server(204);
    Fixture f;
    const ServiceConfig stoppedAtStart = healthService(server.url());
    const ServiceConfig running = healthService(server.url());
    f.state.config().services().append(stoppedAtStart);
    f.state.config().services().append(running);
    f.state.runs().setRunState(stoppedAtStart.id, ServiceRunState::stopped);

    f.monitor.start();
    // A stopped service at start still gets a timer, but that timer is paused.
    QVERIFY(f.checks.isMonitoring(stoppedAtStart.id)); // a timer, but nothing sent
    QVERIFY(f.checks.isPaused(stoppedAtStart.id));
    // Only the running service hits the server, so exactly one request arrives.
    QTRY_COMPARE(server.requests().size(), 1);
    QTest::qWait(200);
    QCOMPARE(f.state.runs().serviceStatus(stoppedAtStart.id)->lastHealthCheck, std::nullopt);

    // Pausing and resuming follow run-state changes at once, with no event loop turn needed.
    f.state.runs().setRunState(running.id, ServiceRunState::stopped);
    QVERIFY(f.checks.isPaused(running.id));
    f.state.runs().setRunState(stoppedAtStart.id, ServiceRunState::starting);
    QVERIFY(!f.checks.isPaused(stoppedAtStart.id));
}

void TestHealthMonitor::followsEditsAdditionsAndDeletions()
{
    HttpTestServer before(204), after(204);
    Fixture f;
    ServiceConfig edited = healthService(before.url());
    const ServiceConfig deleted = healthService(before.url());
    ServiceConfig switchedOff = healthService(before.url());
    f.state.config().services().append(edited);
    f.state.config().services().append(deleted);
    f.state.config().services().append(switchedOff);
    f.monitor.start();
    // Three services share one server, so three requests mean each was checked once.
    QTRY_COMPARE_WITH_TIMEOUT(before.requests().size(), 3, 30000);

    edited.healthCheckURL = after.url();
    edited.healthCheckInterval = 2.0;
    f.state.config().services().replace(edited);
    // Changing the health settings rebuilds the timer with the new interval and triggers an
    // immediate check.
    QCOMPARE(f.checks.interval(edited.id), 2000ms);
    QTRY_COMPARE(after.requests().size(), 1); // checked at once with the new address

    // Both removal and disabling drop monitoring synchronously.
    f.state.config().services().remove(deleted.id);
    QVERIFY(!f.checks.isMonitoring(deleted.id));
    switchedOff.healthCheckEnabled = false;
    f.state.config().services().replace(switchedOff);
    QVERIFY(!f.checks.isMonitoring(switchedOff.id));

    const ServiceConfig added = healthService(after.url());
    f.state.config().services().append(added);
    QVERIFY(f.checks.isMonitoring(added.id));
    QTRY_VERIFY(f.state.runs().serviceStatus(added.id)->lastHealthCheck.has_value());

    // An edit that leaves the health settings alone keeps the timer going.
    edited.name = QStringLiteral("renamed");
    const qsizetype afterRequests = after.requests().size();
    f.state.config().services().replace(edited);
    QTest::qWait(100);
    // After a rename only, no extra request arrives, so the timer was neither restarted nor
    // rechecked.
    QCOMPARE(after.requests().size(), afterRequests);

    // Only edited and added remain monitored.
    QCOMPARE(f.checks.monitoredServices().size(), 2);
    const qsizetype beforeRequests = before.requests().size();
    QTest::qWait(1500);
    // The old services had a 1 s interval, so 1.5 s without requests to the first server shows
    // that no leftover timer ticks.
    QCOMPARE(before.requests().size(), beforeRequests); // no old timer left ticking
}

void TestHealthMonitor::resultsOfReplacedSettingsAreDropped()
{
    HttpTestServer slowFailing(500), healthy(204);
    // A 500 that arrives 500 ms late is still in flight when the settings are replaced.
    slowFailing.setDelay(500);
    Fixture f;
    ServiceConfig config = healthService(slowFailing.url());
    f.state.config().services().append(config);
    // Running makes a failure count as an event, so a leaked stale result would show up in the
    // spy.
    f.state.runs().setRunState(config.id, ServiceRunState::running); // so a failure would be an event
    QSignalSpy failed(&f.monitor, &HealthMonitor::healthCheckFailed);
    f.monitor.start();
    QTRY_COMPARE(slowFailing.requests().size(), 1);

    config.healthCheckURL = healthy.url();
    f.state.config().services().replace(config);
    QTRY_VERIFY(f.state.runs().serviceStatus(config.id)->lastHealthCheck.has_value());
    // The stale 500 must leave no failed signal, no failure count and no overwritten OK.
    QTest::qWait(700); // the old probe's 500 arrives meanwhile
    QCOMPARE(failed.size(), 0);
    QCOMPARE(f.state.runs().serviceStatus(config.id)->consecutiveFailures, 0);
    QCOMPARE(f.state.runs().serviceStatus(config.id)->lastHealthCheckOK, std::optional<bool>(true));
}

// What a service shows is the health of the process that runs: its end
// forgets it, a new process is checked as soon as it runs, an answer still
// under way for the process before is dropped, and a new process slow to
// listen reads "waiting" (checked again soon) until it answers.
void TestHealthMonitor::healthIsOfTheProcessThatRuns()
{
    HttpTestServer server(204);
    Fixture f;
    ServiceConfig config = healthService(server.url());
    // At 600 s the regular tick never fires within the test, so each request comes from a new
    // process asking for a check.
    config.healthCheckInterval = 600; // no tick: only the checks a new process asks for
    config.healthCheckFailThreshold = 3;
    f.state.config().services().append(config);
    const auto status = [&] { return *f.state.runs().serviceStatus(config.id); };
    // The pid 100 is only an identifier that the store tracks. The tests compare successive pids,
    // not live processes.
    f.state.runs().setRunState(config.id, ServiceRunState::running, 100);
    f.state.runs().markSpawnedByUs(config.id);
    QSignalSpy failed(&f.monitor, &HealthMonitor::healthCheckFailed);
    f.monitor.start();
    QTRY_COMPARE(status().lastHealthCheckOK, std::optional<bool>(true));

    // It ended: no health of a process that is gone, and nothing probes it.
    f.state.runs().setRunState(config.id, ServiceRunState::error);
    QCOMPARE(status().lastHealthCheckOK, std::nullopt);
    QCOMPARE(status().healthCheckLatencyMs, std::nullopt);
    QVERIFY(f.checks.isPaused(config.id));
    QCOMPARE(status().effectiveState(), EffectiveServiceState::error);

    // Started again: checked at once; its answer is slow to come.
    server.setDelay(700);
    // Starting alone does not restore a result.
    f.state.runs().setRunState(config.id, ServiceRunState::starting);
    QCOMPARE(status().lastHealthCheckOK, std::nullopt);
    // A new pid while running triggers an immediate check. The 700 ms delay keeps its answer in
    // flight.
    f.state.runs().setRunState(config.id, ServiceRunState::running, 101);
    QTRY_COMPARE(server.requests().size(), 2);

    // Meanwhile another process runs, not yet listening: that answer (a
    // pass) is not its, and its own failures are not shown yet.
    server.setDelay(0);
    server.setStatus(500);
    // Pid 102 replaces 101 while 101's pass is still pending. Switching to 500 makes 102's own
    // checks fail.
    f.state.runs().setRunState(config.id, ServiceRunState::running, 102);
    QTRY_COMPARE(server.requests().size(), 3);
    QTest::qWait(1200); // the pass for 101 comes, and the first check again fails
    // A fourth request within 1.2 s shows that a failing new process is rechecked soon. Meanwhile
    // the late pass for 101 is dropped, 102's failures are hidden as "checking" and no failed
    // signal is raised.
    QVERIFY(server.requests().size() >= 4);
    QCOMPARE(status().lastHealthCheckOK, std::nullopt);
    QCOMPARE(status().effectiveState(), EffectiveServiceState::checking);
    QCOMPARE(failed.size(), 0);

    // Once it answers, it reads healthy without waiting for the next tick.
    server.setStatus(204);
    // The wait is far longer than the recheck, but much shorter than the 600 s tick. A pass also
    // resets the failure count.
    QTRY_COMPARE_WITH_TIMEOUT(status().lastHealthCheckOK, std::optional<bool>(true), 10000);
    QCOMPARE(status().consecutiveFailures, 0);
    QCOMPARE(status().effectiveState(), EffectiveServiceState::running);
    QCOMPARE(failed.size(), 0);
}

void TestHealthMonitor::stopEndsAllMonitoring()
{
    HttpTestServer server(204);
    Fixture f;
    const ServiceConfig config = healthService(server.url());
    ServiceConfig off = healthService(server.url());
    // A disabled service is never monitored, so only config appears.
    off.healthCheckEnabled = false;
    f.state.config().services().append(config);
    f.state.config().services().append(off);
    f.monitor.start();
    QCOMPARE(f.checks.monitoredServices(), QList<QUuid>{config.id});
    QTRY_COMPARE(server.requests().size(), 1);

    // stop() clears every timer and disconnects from the store. A service appended afterwards is
    // not picked up, and no further request arrives over more than one interval.
    f.monitor.stop();
    QVERIFY(f.checks.monitoredServices().isEmpty());
    // Stopped, it no longer follows the store either.
    f.state.config().services().append(healthService(server.url()));
    QVERIFY(f.checks.monitoredServices().isEmpty());
    QTest::qWait(1300);
    QCOMPARE(server.requests().size(), 1);
}

ZORLA_TEST(TestHealthMonitor)
#include "tst_HealthMonitor.moc"
