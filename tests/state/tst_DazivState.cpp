/*
 * Tests the DazivState store through its three parts: the configuration model, the run-time
 * service states and the log store. Edits to configuration records are checked to flow into
 * service statuses and profiles. Run-state changes and health-check results are checked field by
 * field, and every change is checked to raise exactly the counted signals. The helpers build
 * records with fresh ids, and Spies watches every change signal at once, so a test can prove that
 * nothing else fired. Each `_data` slot feeds rows to the test slot of the same name, and
 * observers are shown to run inside the operation that signals them.
 */
#include "common/TestMain.h"
#include "state/DazivState.h"
#include "state/DiagnosticResult.h"
#include "state/EnvironmentProfile.h"
#include "state/Command.h"
#include "state/ProcessFilterRule.h"
#include "state/ServiceConfig.h"
#include "state/ServiceStatus.h"
#include "state/StreamRule.h"
#include "state/TimelineEntry.h"

#include <QSignalSpy>
#include <QTest>

using OptionalPid = std::optional<qint32>;
// Registering these types lets QTest data columns and QFETCH carry them; without the declarations
// `addColumn<ServiceRunState>` and the other columns would not compile.
Q_DECLARE_METATYPE(ServiceRunState)
Q_DECLARE_METATYPE(ServiceType)
Q_DECLARE_METATYPE(OverallState)
Q_DECLARE_METATYPE(OptionalPid)

namespace {

ServiceConfig makeConfig(const QString &name, qint64 order = 0, ServiceType type = ServiceType::local)
{
    ServiceConfig config;
    config.id = QUuid::createUuid();
    config.name = name;
    config.iconEmoji = QStringLiteral("🚀");
    config.type = type;
    config.startCommand = QStringLiteral("npm run dev");
    config.workingDirectory = QStringLiteral("~/src/") + name;
    config.port = 3000 + order;
    config.url = QStringLiteral("http://localhost:%1").arg(config.port);
    config.healthCheckEnabled = true;
    config.healthCheckInterval = 30;
    config.healthCheckFailThreshold = 3;
    config.order = order;
    return config;
}

// `serviceIds` is taken by value and moved into the profile, so callers can pass a brace list
// directly.
EnvironmentProfile makeProfile(const QString &name, QList<QUuid> serviceIds = {}, qint64 order = 0)
{
    EnvironmentProfile profile;
    profile.id = QUuid::createUuid();
    profile.name = name;
    profile.serviceIds = std::move(serviceIds);
    profile.order = order;
    return profile;
}

// Each diagnosis gets a new id and the current UTC time, so two made for the same service still
// differ and a replacement can be told apart by its summary.
DiagnosticResult makeDiagnosis(const QUuid &serviceId, const QString &summary)
{
    DiagnosticResult result;
    result.id = QUuid::createUuid();
    result.serviceId = serviceId;
    result.timestamp = QDateTime::currentDateTimeUtc();
    result.summary = summary;
    result.severity = DiagnosticSeverity::error;
    return result;
}

// Stores `n` as the matched text, so a test can read back the order and identity of entries: entry
// 200 reads "200".
TimelineEntry makeTimelineEntry(const QUuid &ruleId, const QUuid &serviceId, int n = 0)
{
    TimelineEntry entry;
    entry.id = QUuid::createUuid();
    entry.timestamp = QDateTime::currentDateTimeUtc();
    entry.ruleName = QStringLiteral("rule");
    entry.ruleId = ruleId;
    entry.serviceId = serviceId;
    entry.matchedText = QString::number(n);
    entry.colorHex = QStringLiteral("007AFF");
    return entry;
}

// Counts every change signal of a store's parts.
struct Spies
{
    // The spies connect when this is constructed, so they count only signals emitted afterwards;
    // tests build Spies after their setup for that reason.
    explicit Spies(DazivState *state)
        : configServices(&state->config().services(), &RecordListSignals::changed),
          services(&state->runs(), &ServiceRuns::servicesChanged),
          profiles(&state->config().profiles(), &RecordListSignals::changed),
          activeProfileId(&state->config(), &ConfigModel::activeProfileIdChanged),
          commands(&state->config().commands(), &RecordListSignals::changed),
          attached(&state->runs().attachedProcesses(), &RecordListSignals::changed),
          streamRules(&state->config().streamRules(), &RecordListSignals::changed),
          filters(&state->config().processFilterRules(), &RecordListSignals::changed),
          diagnostics(&state->runs(), &ServiceRuns::diagnosticsChanged),
          timeline(&state->logs(), &LogStore::timelineEntriesChanged),
          revision(&state->logs(), &LogStore::analyticsRevisionChanged),
          logs(&state->logs(), &LogStore::logEntriesChanged)
    {
    }
    // The sum of all twelve spies. When a test expects the total to equal one or two named counts,
    // it proves that no other part of the store signalled.
    int total() const
    {
        return int(configServices.count() + services.count() + profiles.count() + activeProfileId.count()
                   + commands.count() + attached.count() + streamRules.count() + filters.count()
                   + diagnostics.count() + timeline.count() + revision.count() + logs.count());
    }
    // Members are initialised in this declaration order, which the constructor's initializer list
    // follows.
    QSignalSpy configServices, services, profiles, activeProfileId, commands, attached, streamRules, filters,
        diagnostics, timeline, revision, logs;
};

} // namespace

// QTest runs these private slots in declaration order, each on its own fresh DazivState, so no
// test depends on another's leftovers.
class TestDazivState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void freshStore();
    void addServiceJoinsActiveProfile_data();
    void addServiceJoinsActiveProfile();
    void updateServiceConfigKeepsRunTimeFields();
    void removeServiceDropsItEverywhere();
    void loadServicesSortsStably();
    void setRunState_data();
    void setRunState();
    void setRunStateSignalsEachChangedField();
    void recordHealthCheck_data();
    void recordHealthCheck();
    void setLanReachable();
    void unknownIdChangesNothing();
    void overallStateAndRunningCount_data();
    void overallStateAndRunningCount();
    void activeProfile();
    void removingTheActiveProfileHandsOver();
    void enabledProcessFilterRules();
    void reorders_data();
    void reorders();
    void moveServiceRenumbersConfigs();
    void listEditsSignalOnce();
    void diagnoses();
    void timelineCap();
    void filteredTimelineEntries_data();
    void filteredTimelineEntries();
    void settersSignalOnlyOnChange();
    void observerRemovingTheServiceMidOperation();
};

// An empty store reports allRunning with zero running, because no service exists to contradict it;
// the same row appears in overallStateAndRunningCount_data.
void TestDazivState::freshStore()
{
    DazivState state;
    QVERIFY(state.runs().services().isEmpty());
    QVERIFY(!state.config().activeProfileId());
    QCOMPARE(state.logs().analyticsRevision(), quint64(0));
    QCOMPARE(state.logs().lastLogSequence(), quint64(0));
    QCOMPARE(state.runs().overallState(), OverallState::allRunning);
    QCOMPARE(state.runs().runningCount(), qint64(0));
}

// The `active` column picks how the active profile is set up before a service is appended; the
// second column says whether the target profile should gain the new id.
void TestDazivState::addServiceJoinsActiveProfile_data()
{
    QTest::addColumn<QString>("active"); // "none", "missing", "without", "with"
    QTest::addColumn<bool>("profileGainsId");
    QTest::newRow("no active profile") << "none" << false;
    QTest::newRow("active id names no profile") << "missing" << false;
    QTest::newRow("active profile lacks the id") << "without" << true;
    QTest::newRow("active profile already lists it") << "with" << false;
}

// Appending a config makes a fresh ServiceStatus for it in the unknown state with a backoff of
// 1.0. The active profile gains the id only when it exists and does not list it yet. The other
// profile is never touched.
void TestDazivState::addServiceJoinsActiveProfile()
{
    QFETCH(QString, active);
    QFETCH(bool, profileGainsId);
    DazivState state;
    const ServiceConfig config = makeConfig(QStringLiteral("web"));
    const EnvironmentProfile other = makeProfile(QStringLiteral("other"));
    EnvironmentProfile target = makeProfile(QStringLiteral("target"));
    // In the "with" row the target already lists the id, so the append must not add it a second
    // time.
    if (active == QLatin1String("with"))
        target.serviceIds = {config.id};
    state.config().profiles().assign({other, target});
    // The "missing" row sets an active id that no profile carries, so there is no profile to
    // receive the service.
    if (active == QLatin1String("missing"))
        state.config().setActiveProfileId(QUuid::createUuid());
    else if (active != QLatin1String("none"))
        state.config().setActiveProfileId(target.id);
    // Snapshot taken before the append, so "unchanged" can be checked as whole-list equality.
    const QList<EnvironmentProfile> before = state.config().profiles().all();

    // Spies start after the profile setup, so `assign` and `setActiveProfileId` are not counted.
    Spies spies(&state);
    state.config().services().append(config);

    QCOMPARE(state.runs().services().size(), 1);
    const ServiceStatus &status = state.runs().services().first();
    QCOMPARE(status, ServiceStatus(config));
    // Compared as strings so that a failure prints readable state names.
    QCOMPARE(toString(status.runState), toString(ServiceRunState::unknown));
    QCOMPARE(status.restartBackoffSeconds, 1.0);
    QCOMPARE(spies.configServices.count(), 1);
    QCOMPARE(spies.services.count(), 1);
    QCOMPARE(spies.profiles.count(), profileGainsId ? 1 : 0);
    // The first profile is `other`, which is never active and so never changes in any row.
    QCOMPARE(state.config().profiles().all().first(), before.first());
    if (profileGainsId)
        QCOMPARE(state.config().profiles().at(1).serviceIds, QList<QUuid>{config.id});
    else
        QCOMPARE(state.config().profiles().all(), before);

    // No check for an existing id: a second add appends again.
    state.config().services().append(config);
    // Two statuses now share one id, which removeServiceDropsItEverywhere relies on.
    QCOMPARE(state.runs().services().size(), 2);
}

// Replacing a config swaps only the configuration part of its status. Process, health, LAN and
// ownership fields stay as they were, and a single servicesChanged follows the single
// configuration signal.
void TestDazivState::updateServiceConfigKeepsRunTimeFields()
{
    DazivState state;
    ServiceConfig config = makeConfig(QStringLiteral("api"));
    // Appending "first" puts the replaced service at index 1, showing that `replace` finds its
    // target by id rather than by position.
    state.config().services().append(makeConfig(QStringLiteral("first")));
    state.config().services().append(config);
    state.runs().setRunState(config.id, ServiceRunState::running, 4242);
    state.runs().markSpawnedByUs(config.id);
    // One failed check with 17 ms latency leaves consecutiveFailures at 1; the threshold is 3, so
    // the service stays running.
    state.runs().recordHealthCheck(config.id, false, 17);
    state.runs().setLanReachable(config.id, true);
    // A copy, not a reference, so the later comparisons see the values from before the replace.
    const ServiceStatus before = *state.runs().serviceStatus(config.id);
    QVERIFY(before.spawnedByUs);

    config.name = QStringLiteral("api v2");
    config.port = 9999;
    Spies spies(&state);
    state.config().services().replace(config);
    QCOMPARE(spies.total(), 2); // the configuration and the run state that follows it
    QCOMPARE(spies.configServices.count(), 1);
    QCOMPARE(spies.services.count(), 1);

    const ServiceStatus &after = state.runs().services().at(1);
    QCOMPARE(after.config, config);
    QCOMPARE(toString(after.runState), toString(ServiceRunState::running));
    QCOMPARE(after.pid, OptionalPid(4242));
    QCOMPARE(after.startedAt, before.startedAt);
    QCOMPARE(after.lastHealthCheck, before.lastHealthCheck);
    QCOMPARE(after.lastHealthCheckOK, std::optional<bool>(false));
    QCOMPARE(after.healthCheckLatencyMs, std::optional<qint64>(17));
    // Still 1 from the single failed check above, since replace does not reset health.
    QCOMPARE(after.consecutiveFailures, qint64(1));
    QCOMPARE(after.lanReachable, std::optional<bool>(true));
    QCOMPARE(after.lastLanCheck, before.lastLanCheck);
    QCOMPARE(after.spawnedByUs, true); // the same process runs, still the program's
    QCOMPARE(after.crashCount, qint64(0));
    QVERIFY(!after.lastCrashAt);
    QCOMPARE(after.restartBackoffSeconds, 1.0);
}

// Removing a service drops every status with its id and strips the id from every profile. Profiles
// that never held it stay silent, and diagnoses are kept.
void TestDazivState::removeServiceDropsItEverywhere()
{
    DazivState state;
    const ServiceConfig a = makeConfig(QStringLiteral("a"));
    const ServiceConfig b = makeConfig(QStringLiteral("b"));
    state.config().services().append(a);
    state.config().services().append(b);
    state.config().services().append(a); // duplicate id: every copy goes
    // p1 lists `a` twice beside `b` and ends as {b}; p3 ends empty; p2 never held `a`, so only two
    // profile signals follow.
    state.config().profiles().assign({makeProfile(QStringLiteral("p1"), {a.id, b.id, a.id}), makeProfile(QStringLiteral("p2"), {b.id}),
                       makeProfile(QStringLiteral("p3"), {a.id})});
    state.runs().setDiagnosis(a.id, makeDiagnosis(a.id, QStringLiteral("crashed")));

    Spies spies(&state);
    state.config().services().remove(a.id);
    QCOMPARE(state.runs().services().size(), 1);
    QCOMPARE(state.runs().services().first().config.id, b.id);
    QCOMPARE(state.config().profiles().at(0).serviceIds, QList<QUuid>{b.id});
    QCOMPARE(state.config().profiles().at(1).serviceIds, QList<QUuid>{b.id});
    QVERIFY(state.config().profiles().at(2).serviceIds.isEmpty());
    QCOMPARE(spies.configServices.count(), 1);
    QCOMPARE(spies.services.count(), 1);
    // p1 and p3 each signal once, even though p1 lost two copies of the id.
    QCOMPARE(spies.profiles.count(), 2); // the profiles that held the id
    QVERIFY(state.runs().diagnosis(a.id)); // left for its owner to clear
    // 4 = one configuration signal + one servicesChanged + two profile signals; no diagnostics
    // signal is sent.
    QCOMPARE(spies.total(), 4);
}

// loadServices replaces the whole list, including the earlier "old" service, with statuses sorted
// by `order`. It emits a single servicesChanged for the whole load.
void TestDazivState::loadServicesSortsStably()
{
    DazivState state;
    state.config().services().append(makeConfig(QStringLiteral("old")));
    // Orders 2, 0, 1, 0: the sort must keep a1 before a2, since both have order 0 and a1 comes
    // first in the input.
    const QList<ServiceConfig> configs = {makeConfig(QStringLiteral("c"), 2), makeConfig(QStringLiteral("a1"), 0),
                                          makeConfig(QStringLiteral("b"), 1), makeConfig(QStringLiteral("a2"), 0)};
    QSignalSpy spy(&state.runs(), &ServiceRuns::servicesChanged);
    state.config().loadServices(configs);
    QCOMPARE(spy.count(), 1);
    QStringList names;
    for (const ServiceStatus &status : state.runs().services()) {
        names << status.config.name;
        // Every loaded status equals a fresh one built from its config, so no run-time fields
        // carry over from before the load.
        QCOMPARE(status, ServiceStatus(status.config));
    }
    QCOMPARE(names, (QStringList{"a1", "a2", "b", "c"}));
}

// Every row starts from pid 10 with ownership, one failed check (250 ms), LAN unreachable and a
// diagnosis. `hadStart` decides whether setup went through running, which records a start time, or
// starting, which does not.
void TestDazivState::setRunState_data()
{
    QTest::addColumn<ServiceRunState>("newState");
    QTest::addColumn<OptionalPid>("givenPid");
    QTest::addColumn<bool>("hadStart");
    QTest::addColumn<OptionalPid>("expectedPid");
    QTest::addColumn<QString>("expectedStart"); // "kept", "none", "new"
    QTest::addColumn<bool>("spawnedKept");
    QTest::addColumn<bool>("healthKept");
    QTest::addColumn<bool>("diagnosisKept");

    // An empty optional, used both as "no pid passed" and as "pid expected to be absent".
    const OptionalPid none;
    // The same pid again: the start time and health stay, but the move to running clears the
    // diagnosis.
    QTest::newRow("running keeps an existing start") << ServiceRunState::running << OptionalPid(10) << true
                                                     << OptionalPid(10) << "kept" << true << true << false;
    // Another process: what the checks found was of the one before.
    QTest::newRow("running with another pid forgets the health")
        << ServiceRunState::running << OptionalPid(77) << true << OptionalPid(77) << "kept" << true << false << false;
    // From starting (no start time) to running with no pid: the existing pid 10 stays and a start
    // time is taken now.
    QTest::newRow("running gives a start time") << ServiceRunState::running << none << false << OptionalPid(10) << "new"
                                                << true << true << false;
    // Stopped drops the pid even when one (77) is passed, and also drops ownership, health and the
    // diagnosis.
    QTest::newRow("stopped with a pid ends without one") << ServiceRunState::stopped << OptionalPid(77) << true << none
                                                         << "none" << false << false << false;
    // The process is gone: no health of it is left to show.
    QTest::newRow("error clears process and health, keeps the diagnosis")
        << ServiceRunState::error << none << true << none << "none" << false << false << true;
    // A new process is on its way: it waits for its first check.
    QTest::newRow("starting keeps the process, forgets the health")
        << ServiceRunState::starting << none << true << OptionalPid(10) << "kept" << true << false << true;
    // Starting from a setup with no start time: the given pid 5 replaces 10, and there is still no
    // start time.
    QTest::newRow("starting records a given pid") << ServiceRunState::starting << OptionalPid(5) << false
                                                  << OptionalPid(5) << "none" << true << false << true;
    // Stopping and unknown leave every run-time field and the diagnosis as they were.
    QTest::newRow("stopping") << ServiceRunState::stopping << none << true << OptionalPid(10) << "kept" << true << true
                              << true;
    QTest::newRow("unknown") << ServiceRunState::unknown << none << true << OptionalPid(10) << "kept" << true << true
                             << true;
}

// Applies one state change after a full setup and checks each field against the row. The start
// time is checked as kept, absent, or new within the call's time bracket.
void TestDazivState::setRunState()
{
    QFETCH(ServiceRunState, newState);
    QFETCH(OptionalPid, givenPid);
    QFETCH(bool, hadStart);
    QFETCH(OptionalPid, expectedPid);
    QFETCH(QString, expectedStart);
    QFETCH(bool, spawnedKept);
    QFETCH(bool, healthKept);
    QFETCH(bool, diagnosisKept);

    DazivState state;
    const ServiceConfig config = makeConfig(QStringLiteral("svc"));
    state.config().services().append(config);
    // A running setup records a start time and a starting setup does not, which is what `hadStart`
    // describes.
    if (hadStart)
        state.runs().setRunState(config.id, ServiceRunState::running, 10);
    else
        state.runs().setRunState(config.id, ServiceRunState::starting, 10);
    state.runs().markSpawnedByUs(config.id);
    // Below the threshold of 3, so in the running setup this only raises the failure count to 1.
    state.runs().recordHealthCheck(config.id, false, 250);
    state.runs().setLanReachable(config.id, false);
    state.runs().setDiagnosis(config.id, makeDiagnosis(config.id, QStringLiteral("port in use")));
    // The setup must have produced a check time, or the later "never touched" comparison would
    // pass vacuously.
    const ServiceStatus before = *state.runs().serviceStatus(config.id);
    QVERIFY(before.lastHealthCheck);

    // t0 and t1 bracket the call, so a new start time can be checked to fall inside it.
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    state.runs().setRunState(config.id, newState, givenPid);
    const QDateTime t1 = QDateTime::currentDateTimeUtc();
    const ServiceStatus after = *state.runs().serviceStatus(config.id);

    QCOMPARE(toString(after.runState), toString(newState));
    QCOMPARE(after.pid, expectedPid);
    if (expectedStart == QLatin1String("kept"))
        QCOMPARE(after.startedAt, before.startedAt);
    else if (expectedStart == QLatin1String("none"))
        QVERIFY(!after.startedAt);
    else
        QVERIFY(after.startedAt && *after.startedAt >= t0 && *after.startedAt <= t1);
    QCOMPARE(after.spawnedByUs, spawnedKept);
    // Either every health and LAN field survives as set up, or all of them are cleared, with the
    // failure count back at 0.
    if (healthKept) {
        QCOMPARE(after.consecutiveFailures, qint64(1));
        QCOMPARE(after.lastHealthCheckOK, std::optional<bool>(false));
        QCOMPARE(after.healthCheckLatencyMs, std::optional<qint64>(250));
        QCOMPARE(after.lanReachable, std::optional<bool>(false));
        QCOMPARE(after.lastLanCheck, before.lastLanCheck);
    } else {
        QCOMPARE(after.consecutiveFailures, qint64(0));
        QVERIFY(!after.lastHealthCheckOK);
        QVERIFY(!after.healthCheckLatencyMs);
        QVERIFY(!after.lanReachable);
        QVERIFY(!after.lastLanCheck);
    }
    // Never touched by this operation.
    QCOMPARE(after.lastHealthCheck, before.lastHealthCheck);
    QCOMPARE(after.restartBackoffSeconds, 1.0);
    QCOMPARE(bool(state.runs().diagnosis(config.id)), diagnosisKept);
}

// A state change emits one servicesChanged per field it changes, not one per call. A no-op state
// change and a removal of a missing diagnosis emit nothing.
void TestDazivState::setRunStateSignalsEachChangedField()
{
    DazivState state;
    const ServiceConfig config = makeConfig(QStringLiteral("svc"));
    state.config().services().append(config);
    state.runs().setRunState(config.id, ServiceRunState::running, 10);
    state.runs().markSpawnedByUs(config.id);
    state.runs().recordHealthCheck(config.id, true, 5);
    state.runs().setLanReachable(config.id, true);
    state.runs().setDiagnosis(config.id, makeDiagnosis(config.id, QStringLiteral("x")));

    Spies spies(&state);
    // Stopped clears the diagnosis here, which is the single diagnosticsChanged counted below.
    state.runs().setRunState(config.id, ServiceRunState::stopped, 11);
    // runState, pid 11, then pid, startedAt, spawnedByUs, lastHealthCheckOK,
    // latency, lanReachable, lastLanCheck (failures were already 0).
    QCOMPARE(spies.services.count(), 9);
    QCOMPARE(spies.diagnostics.count(), 1);
    // 9 status signals plus 1 diagnosis signal; the total shows that no configuration or log
    // signal fired.
    QCOMPARE(spies.total(), 10);

    // Setting the same state again changes nothing and says nothing.
    state.runs().setRunState(config.id, ServiceRunState::stopped);
    // Unchanged at 10, so the repeated call fired nothing.
    QCOMPARE(spies.total(), 10);
    // Removing a diagnosis that is not there is silent.
    QVERIFY(!state.runs().removeDiagnosis(config.id));
    QCOMPARE(spies.diagnostics.count(), 1);
}

// Failures are counted per check. At the threshold (0 and 1 both mean the first failure) a running
// service becomes error and loses its pid and start time, unless the program owns its process. A
// pass resets the count. It also moves local starting or unknown to running, and moves remote
// stopped, error, starting or unknown to running; stopping always stays.
void TestDazivState::recordHealthCheck_data()
{
    QTest::addColumn<ServiceType>("type");
    QTest::addColumn<qint64>("threshold");
    QTest::addColumn<ServiceRunState>("initial");
    QTest::addColumn<QString>("checks"); // one letter per check: p(ass) or f(ail)
    QTest::addColumn<ServiceRunState>("expected");
    QTest::addColumn<qint64>("failures");
    QTest::addColumn<bool>("processCleared");
    QTest::addColumn<bool>("ours"); // the program started or took up its process

    const auto local = ServiceType::local;
    const auto remote = ServiceType::remote;
    using S = ServiceRunState;
    // Two failures against a threshold of 3 only raise the count.
    QTest::newRow("threshold 3: two failures only count") << local << qint64(3) << S::running << "ff" << S::running
                                                          << qint64(2) << false << false;
    QTest::newRow("threshold 3: the third fails the service") << local << qint64(3) << S::running << "fff" << S::error
                                                              << qint64(3) << true << false;
    QTest::newRow("threshold 1: first failure") << local << qint64(1) << S::running << "f" << S::error << qint64(1)
                                                << true << false;
    // A threshold of 0 acts like 1: the first failure already fails the service.
    QTest::newRow("threshold 0: first failure") << remote << qint64(0) << S::running << "f" << S::error << qint64(1)
                                                << true << false;
    // "ffpff": the pass at the third check resets the count to 0, and the two failures after it
    // leave 2.
    QTest::newRow("a pass resets the count") << local << qint64(3) << S::running << "ffpff" << S::running << qint64(2)
                                             << false << false;
    // Starting does not become error however many checks fail, though the count still climbs to 5.
    QTest::newRow("starting never fails by checks") << local << qint64(1) << S::starting << "fffff" << S::starting
                                                    << qint64(5) << false << false;
    QTest::newRow("unknown never fails by checks") << remote << qint64(1) << S::unknown << "ffff" << S::unknown
                                                   << qint64(4) << false << false;
    QTest::newRow("stopped stays stopped on failures") << local << qint64(1) << S::stopped << "ff" << S::stopped
                                                       << qint64(2) << false << false;
    QTest::newRow("local starting becomes running") << local << qint64(3) << S::starting << "p" << S::running
                                                    << qint64(0) << false << false;
    QTest::newRow("local unknown becomes running") << local << qint64(3) << S::unknown << "p" << S::running << qint64(0)
                                                   << false << false;
    QTest::newRow("local stopped stays") << local << qint64(3) << S::stopped << "p" << S::stopped << qint64(0) << false << false;
    QTest::newRow("local error stays") << local << qint64(3) << S::error << "p" << S::error << qint64(0) << false << false;
    QTest::newRow("local stopping stays") << local << qint64(3) << S::stopping << "p" << S::stopping << qint64(0)
                                          << false << false;
    QTest::newRow("remote stopped becomes running") << remote << qint64(3) << S::stopped << "p" << S::running
                                                    << qint64(0) << false << false;
    QTest::newRow("remote error becomes running") << remote << qint64(3) << S::error << "p" << S::running << qint64(0)
                                                  << false << false;
    QTest::newRow("remote starting becomes running") << remote << qint64(3) << S::starting << "p" << S::running
                                                     << qint64(0) << false << false;
    QTest::newRow("remote unknown becomes running") << remote << qint64(3) << S::unknown << "p" << S::running
                                                    << qint64(0) << false << false;
    QTest::newRow("remote stopping stays") << remote << qint64(3) << S::stopping << "p" << S::stopping << qint64(0)
                                           << false << false;
    // The third failure clears the process; the pass then brings the remote service back to
    // running with a new start time but no pid.
    QTest::newRow("failed remote comes back on a pass") << remote << qint64(3) << S::running << "fffp" << S::running
                                                        << qint64(0) << true << false;
    // A local service failed by checks stays in error on a pass; only the count resets to 0.
    QTest::newRow("failed local stays failed on a pass") << local << qint64(3) << S::running << "fffp" << S::error
                                                         << qint64(0) << true << false;
    // Its process still runs: the card keeps offering Stop and Restart.
    QTest::newRow("a process of ours stays running past the threshold")
        << local << qint64(3) << S::running << "ffff" << S::running << qint64(4) << false << true;
    // Threshold 1 and owned: the failures raise the count to 2 without leaving running, and the
    // pass resets it to 0.
    QTest::newRow("a process of ours found failing comes back on a pass")
        << local << qint64(1) << S::running << "ffp" << S::running << qint64(0) << false << true;
}

// Sets up the row's state with pid 321 and a diagnosis, feeds the checks in order, then checks
// state, count, last result, timing and process fields.
void TestDazivState::recordHealthCheck()
{
    QFETCH(ServiceType, type);
    QFETCH(qint64, threshold);
    QFETCH(ServiceRunState, initial);
    QFETCH(QString, checks);
    QFETCH(ServiceRunState, expected);
    QFETCH(qint64, failures);
    QFETCH(bool, processCleared);
    QFETCH(bool, ours);

    DazivState state;
    ServiceConfig config = makeConfig(QStringLiteral("svc"), 0, type);
    config.healthCheckFailThreshold = threshold;
    state.config().services().append(config);
    // The pid 321 only survives for states that keep a process; for stopped and error it is
    // dropped at once, as setRunState_data shows.
    state.runs().setRunState(config.id, initial, 321);
    if (ours)
        state.runs().markSpawnedByUs(config.id);
    // Set after the state change because moving to running or stopped clears the diagnosis; this
    // way every row starts with one.
    state.runs().setDiagnosis(config.id, makeDiagnosis(config.id, QStringLiteral("kept")));
    const bool hadDiagnosis = bool(state.runs().diagnosis(config.id));
    const std::optional<QDateTime> startBefore = state.runs().serviceStatus(config.id)->startedAt;

    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    // One check per letter, each with 42 ms latency, so the final latency is 42 whatever the
    // sequence.
    for (const QChar c : checks)
        state.runs().recordHealthCheck(config.id, c == QLatin1Char('p'), 42);
    const QDateTime t1 = QDateTime::currentDateTimeUtc();

    const ServiceStatus status = *state.runs().serviceStatus(config.id);
    QCOMPARE(toString(status.runState), toString(expected));
    QCOMPARE(status.consecutiveFailures, failures);
    // The last result reflects only the final check: "ffpff" ends with a failure and gives false.
    QCOMPARE(status.lastHealthCheckOK, std::optional<bool>(checks.endsWith(QLatin1Char('p'))));
    QCOMPARE(status.healthCheckLatencyMs, std::optional<qint64>(42));
    QVERIFY(status.lastHealthCheck && *status.lastHealthCheck >= t0 && *status.lastHealthCheck <= t1);
    // Health results never touch the diagnosis.
    QCOMPARE(bool(state.runs().diagnosis(config.id)), hadDiagnosis);

    QCOMPARE(status.spawnedByUs, ours); // health results leave it alone
    // Error and stopped carry no process, since setRunState to either clears the pid.
    const bool wasProcessRunning = initial != ServiceRunState::error && initial != ServiceRunState::stopped;
    // A cleared process has no pid afterwards; a service that then came back to running has a
    // start time taken during the checks.
    if (processCleared) {
        if (expected == ServiceRunState::running) {
            QVERIFY(!status.pid); // passes do not bring the pid back
            QVERIFY(status.startedAt && *status.startedAt >= t0);
        } else {
            QVERIFY(!status.pid);
            QVERIFY(!status.startedAt);
        }
    } else if (wasProcessRunning) {
        QCOMPARE(status.pid, OptionalPid(321));
        // A service already running keeps its start time; one moved to running by a pass gets a
        // new one.
        if (initial == ServiceRunState::running)
            QCOMPARE(status.startedAt, startBefore);
        else if (expected == ServiceRunState::running)
            QVERIFY(status.startedAt && *status.startedAt >= t0 && *status.startedAt <= t1);
    } else if (expected == ServiceRunState::running) {
        QVERIFY(status.startedAt && *status.startedAt >= t0 && *status.startedAt <= t1);
    }
}

// Reporting LAN reachability sets both the result and the check time, and the two changed fields
// give two servicesChanged signals.
void TestDazivState::setLanReachable()
{
    DazivState state;
    const ServiceConfig config = makeConfig(QStringLiteral("svc"));
    state.config().services().append(config);
    QSignalSpy spy(&state.runs(), &ServiceRuns::servicesChanged);
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    state.runs().setLanReachable(config.id, false);
    const ServiceStatus status = *state.runs().serviceStatus(config.id);
    QCOMPARE(status.lanReachable, std::optional<bool>(false));
    QVERIFY(status.lastLanCheck && *status.lastLanCheck >= t0);
    QCOMPARE(spy.count(), 2);
}

// Every run-time operation and every configuration edit aimed at an id that no service has leaves
// the store untouched and silent.
void TestDazivState::unknownIdChangesNothing()
{
    DazivState state;
    const ServiceConfig config = makeConfig(QStringLiteral("svc"));
    state.config().services().append(config);
    state.config().profiles().assign({makeProfile(QStringLiteral("p"), {config.id})});
    const QList<ServiceStatus> services = state.runs().services();
    const QUuid stranger = QUuid::createUuid();

    Spies spies(&state);
    state.runs().setRunState(stranger, ServiceRunState::running, 1);
    state.runs().markSpawnedByUs(stranger);
    state.runs().recordHealthCheck(stranger, false, 1);
    state.runs().recordHealthCheck(stranger, true, 1);
    state.runs().setLanReachable(stranger, true);
    // A fresh config has its own id, so this replace matches nothing; it neither appends nor
    // signals.
    state.config().services().replace(makeConfig(QStringLiteral("stranger")));
    state.config().services().remove(stranger);
    QCOMPARE(spies.total(), 0);
    QCOMPARE(state.runs().services(), services);
    QVERIFY(!state.config().services().find(stranger));
    // `find` returns an empty optional for an unknown id and a copy of the config for a known one.
    QCOMPARE(state.config().services().find(config.id), std::optional<ServiceConfig>(config));
}

// `check` is the last health result recorded before the final state is set. The rows show that
// starting, running with no result yet, or a failed check make the overall state mixed, while
// running and degraded services still count as running.
void TestDazivState::overallStateAndRunningCount_data()
{
    QTest::addColumn<QList<ServiceRunState>>("states");
    QTest::addColumn<int>("check"); // the last check before the state: 1 passed, 0 failed, -1 none
    QTest::addColumn<OverallState>("overall");
    QTest::addColumn<qint64>("running");
    using S = ServiceRunState;
    // No services reads as allRunning, matching freshStore.
    QTest::newRow("no services") << QList<S>{} << -1 << OverallState::allRunning << qint64(0);
    // Stopped and error together give allStopped, with nothing counted.
    QTest::newRow("stopped and failed") << QList<S>{S::stopped, S::error} << -1 << OverallState::allStopped << qint64(0);
    QTest::newRow("running and stopped") << QList<S>{S::running, S::stopped} << 1 << OverallState::mixed << qint64(1);
    // A starting service is still being checked, so it shows as mixed and does not count.
    QTest::newRow("single starting shows checking") << QList<S>{S::starting} << 1 << OverallState::mixed << qint64(0);
    QTest::newRow("all running after checks") << QList<S>{S::running, S::running} << 1 << OverallState::allRunning
                                              << qint64(2);
    // Its process runs: it counts while it waits for its first check.
    QTest::newRow("running without a check result is checking")
        << QList<S>{S::running} << -1 << OverallState::mixed << qint64(1);
    // A degraded service's process runs too.
    QTest::newRow("degraded counts as running") << QList<S>{S::running, S::running} << 0 << OverallState::mixed
                                                << qint64(2);
    // A passed check turns the unknown service to running, and setting unknown back afterwards
    // still lets both services count.
    QTest::newRow("unknown with a passed check counts as running")
        << QList<S>{S::unknown, S::running} << 1 << OverallState::allRunning << qint64(2);
}

// Builds one service per listed state, records the row's check, then sets the final state and
// reads the summary.
void TestDazivState::overallStateAndRunningCount()
{
    QFETCH(QList<ServiceRunState>, states);
    QFETCH(int, check);
    QFETCH(OverallState, overall);
    QFETCH(qint64, running);

    DazivState state;
    for (const ServiceRunState runState : states) {
        const ServiceConfig config = makeConfig(QStringLiteral("svc"));
        state.config().services().append(config);
        // A local stopping service stays put on a pass, so the check is recorded without moving
        // the state first.
        if (check == 1 && runState != ServiceRunState::unknown)
            state.runs().setRunState(config.id, ServiceRunState::stopping); // a pass must not move it
        // Running services get pid 100 and are marked as the program's own, so a failed check
        // cannot drop their process.
        if (runState == ServiceRunState::running) {
            state.runs().setRunState(config.id, runState, 100);
            state.runs().markSpawnedByUs(config.id);
        }
        if (check >= 0)
            state.runs().recordHealthCheck(config.id, check == 1, 1);
        // For running services this repeats the current state and pid, so it changes nothing.
        state.runs().setRunState(config.id, runState);
    }
    QCOMPARE(state.runs().overallState(), overall);
    QCOMPARE(state.runs().runningCount(), running);

    // With health checks off an unknown service stays checking; a running one
    // counts whatever its results.
    DazivState off;
    ServiceConfig a = makeConfig(QStringLiteral("a"));
    a.healthCheckEnabled = false;
    off.config().services().append(a);
    // A fresh status is unknown, so nothing counts before the state is set.
    QCOMPARE(off.runs().runningCount(), qint64(0));
    off.runs().setRunState(a.id, ServiceRunState::running);
    off.runs().recordHealthCheck(a.id, false, 1);
    QCOMPARE(off.runs().runningCount(), qint64(1));
}

// activeProfile() resolves the active id to a profile and is empty when no profile has that id or
// none is set. The setter signals only on a real change: b, b again, a random id and then none
// make 3 signals.
void TestDazivState::activeProfile()
{
    DazivState state;
    const EnvironmentProfile a = makeProfile(QStringLiteral("a"));
    const EnvironmentProfile b = makeProfile(QStringLiteral("b"));
    state.config().profiles().assign({a, b});
    QVERIFY(!state.config().activeProfile());
    QSignalSpy spy(&state.config(), &ConfigModel::activeProfileIdChanged);
    state.config().setActiveProfileId(b.id);
    state.config().setActiveProfileId(b.id);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(state.config().activeProfile(), std::optional<EnvironmentProfile>(b));
    state.config().setActiveProfileId(QUuid::createUuid());
    QVERIFY(!state.config().activeProfile());
    state.config().setActiveProfileId(std::nullopt);
    QVERIFY(!state.config().activeProfile());
    QCOMPARE(spy.count(), 3);
}

// Removing the active profile hands activity to the first profile left, or to none when the list
// is empty. Removing any other profile leaves the active id alone.
void TestDazivState::removingTheActiveProfileHandsOver()
{
    DazivState state;
    const EnvironmentProfile a = makeProfile(QStringLiteral("a"));
    const EnvironmentProfile b = makeProfile(QStringLiteral("b"));
    const EnvironmentProfile c = makeProfile(QStringLiteral("c"));
    state.config().profiles().assign({a, b, c});
    QSignalSpy spy(&state.config(), &ConfigModel::activeProfileIdChanged);

    // Another profile goes: the active one stays.
    state.config().setActiveProfileId(c.id);
    // `remove` returns how many records it dropped: 1 here.
    QCOMPARE(state.config().profiles().remove(b.id), qsizetype(1));
    QCOMPARE(state.config().activeProfileId(), std::optional<QUuid>(c.id));
    QCOMPARE(spy.count(), 1);

    // The active one goes: the first left takes over, then none.
    QCOMPARE(state.config().profiles().remove(c.id), qsizetype(1));
    QCOMPARE(state.config().activeProfileId(), std::optional<QUuid>(a.id));
    QCOMPARE(state.config().profiles().remove(a.id), qsizetype(1));
    QVERIFY(!state.config().activeProfileId());
    QCOMPARE(spy.count(), 3);

    // An active id that names no profile is left alone by other removals.
    const QUuid stray = QUuid::createUuid();
    // `a` is stored again so that a removal can run while the active id names no profile at all.
    state.config().profiles().assign({a});
    state.config().setActiveProfileId(stray);
    // `b` is not stored, so nothing is removed and the stray active id stays.
    QCOMPARE(state.config().profiles().remove(b.id), qsizetype(0));
    QCOMPARE(state.config().activeProfileId(), std::optional<QUuid>(stray));
}

// enabledProcessFilterRules drops disabled rules and sorts the rest by `order`, keeping equal
// orders in stored order (b1 before b2). The stored list keeps its own order.
void TestDazivState::enabledProcessFilterRules()
{
    // Builds a rule with a fresh id and only the fields the filter and sort read.
    const auto filter = [](const QString &name, bool enabled, qint64 order) {
        ProcessFilterRule rule;
        rule.id = QUuid::createUuid();
        rule.name = name;
        rule.enabled = enabled;
        rule.order = order;
        return rule;
    };
    DazivState state;
    const QList<ProcessFilterRule> stored = {filter("c", true, 5), filter("off", false, 0), filter("a", true, 1),
                                             filter("b1", true, 3), filter("b2", true, 3)};
    state.config().processFilterRules().assign(stored);
    QStringList names;
    for (const ProcessFilterRule &rule : state.config().enabledProcessFilterRules())
        names << rule.name;
    QCOMPARE(names, (QStringList{"a", "b1", "b2", "c"}));
    QCOMPARE(state.config().processFilterRules().all(), stored);
}

// `move` works on the list sorted by `order`, then renumbers 0..n-1. On orders 5, 1, 9 the sorted
// list is 1, 5, 9; moving position 0 to 2 gives 5, 9, 1, which is the first row.
void TestDazivState::reorders_data()
{
    QTest::addColumn<QList<qint64>>("orders");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<QList<qint64>>("expected"); // former orders, in the new list order; empty = unchanged
    QTest::newRow("0 to 2 on 5, 1, 9") << QList<qint64>{5, 1, 9} << qint64(0) << qint64(2) << QList<qint64>{5, 9, 1};
    QTest::newRow("2 to 0") << QList<qint64>{5, 1, 9} << qint64(2) << qint64(0) << QList<qint64>{9, 1, 5};
    QTest::newRow("adjacent") << QList<qint64>{0, 1, 2, 3} << qint64(1) << qint64(2) << QList<qint64>{0, 2, 1, 3};
    // Equal positions, indexes out of range and an empty list change nothing and emit nothing.
    QTest::newRow("equal positions") << QList<qint64>{5, 1, 9} << qint64(1) << qint64(1) << QList<qint64>{};
    QTest::newRow("from negative") << QList<qint64>{5, 1, 9} << qint64(-1) << qint64(1) << QList<qint64>{};
    QTest::newRow("to past the end") << QList<qint64>{5, 1, 9} << qint64(0) << qint64(3) << QList<qint64>{};
    QTest::newRow("from past the end") << QList<qint64>{5, 1, 9} << qint64(3) << qint64(0) << QList<qint64>{};
    QTest::newRow("empty list") << QList<qint64>{} << qint64(0) << qint64(0) << QList<qint64>{};
}

// Runs the same move on commands, profiles and stream rules and checks that each reaches the same
// order.
void TestDazivState::reorders()
{
    QFETCH(QList<qint64>, orders);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(QList<qint64>, expected);

    // The same algorithm on the four lists; each carries its former order in
    // its name so the result can be read back.
    QList<Command> commands;
    QList<EnvironmentProfile> profiles;
    QList<StreamRule> rules;
    // Each record's name is its former order as text, so the new sequence can be read back by
    // name.
    for (const qint64 order : orders) {
        Command command;
        command.id = QUuid::createUuid();
        command.name = QString::number(order);
        command.order = order;
        commands << command;
        profiles << makeProfile(QString::number(order), {}, order);
        StreamRule rule;
        rule.id = QUuid::createUuid();
        rule.name = QString::number(order);
        rule.order = order;
        rules << rule;
    }
    DazivState state;
    state.config().commands().assign(commands);
    state.config().profiles().assign(profiles);
    state.config().streamRules().assign(rules);

    // Spies start after the three `assign` calls, so only the moves are counted.
    Spies spies(&state);
    state.config().commands().move(from, to);
    state.config().profiles().move(from, to);
    state.config().streamRules().move(from, to);

    // An empty expectation means the lists must equal their stored versions, unsorted, with no
    // signal.
    if (expected.isEmpty()) {
        QCOMPARE(spies.total(), 0);
        QCOMPARE(state.config().commands().all(), commands);
        QCOMPARE(state.config().profiles().all(), profiles);
        QCOMPARE(state.config().streamRules().all(), rules);
        return;
    }
    QCOMPARE(spies.commands.count(), 1);
    QCOMPARE(spies.profiles.count(), 1);
    QCOMPARE(spies.streamRules.count(), 1);
    QCOMPARE(spies.total(), 3);
    // After a move each record's `order` equals its new index, whatever it was before.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(state.config().commands().at(i).name, QString::number(expected.at(i)));
        QCOMPARE(state.config().commands().at(i).order, qint64(i));
        QCOMPARE(state.config().profiles().at(i).name, QString::number(expected.at(i)));
        QCOMPARE(state.config().profiles().at(i).order, qint64(i));
        QCOMPARE(state.config().streamRules().at(i).name, QString::number(expected.at(i)));
        QCOMPARE(state.config().streamRules().at(i).order, qint64(i));
    }
}

// Moving a service sorts by `order`, moves and renumbers, just like the other lists. It emits a
// single servicesChanged, and each status keeps its run-time fields.
void TestDazivState::moveServiceRenumbersConfigs()
{
    DazivState state;
    state.config().services().append(makeConfig(QStringLiteral("b"), 7));
    state.config().services().append(makeConfig(QStringLiteral("a"), 3));
    state.config().services().append(makeConfig(QStringLiteral("c"), 9));
    // Whichever service sits at index 1 is given pid 55, so its run-time fields can be followed
    // through the move.
    const QUuid movedId = state.runs().services().at(1).config.id;
    state.runs().setRunState(movedId, ServiceRunState::running, 55);
    QSignalSpy spy(&state.runs(), &ServiceRuns::servicesChanged);
    state.config().services().move(0, 2); // sorted: a, b, c → b, c, a
    QCOMPARE(spy.count(), 1);
    QStringList names;
    for (const ServiceStatus &status : state.runs().services())
        names << QStringLiteral("%1%2").arg(status.config.name).arg(status.config.order);
    QCOMPARE(names, (QStringList{"b0", "c1", "a2"}));
    QCOMPARE(state.runs().serviceStatus(movedId)->pid, OptionalPid(55)); // run-time fields travel along
}

// Each effective list edit signals once. `replace` overwrites only the first record with the id
// and `remove` drops every copy. Edits that match nothing stay silent, but `assign` signals even
// when the list is already empty.
void TestDazivState::listEditsSignalOnce()
{
    DazivState state;
    Spies spies(&state);
    Command command;
    command.id = QUuid::createUuid();
    command.name = QStringLiteral("build");
    state.config().commands().append(command);
    state.config().commands().append(command);
    command.name = QStringLiteral("rebuild");
    QVERIFY(state.config().commands().replace(command));
    QCOMPARE(state.config().commands().at(0).name, QStringLiteral("rebuild"));
    QCOMPARE(state.config().commands().at(1).name, QStringLiteral("build")); // only the first is overwritten
    QCOMPARE(state.config().commands().remove(command.id), qsizetype(2));
    // Two appends, one replace and one remove make 4.
    QCOMPARE(spies.commands.count(), 4);
    QCOMPARE(state.config().commands().remove(command.id), qsizetype(0));
    Command stranger;
    stranger.id = QUuid::createUuid();
    QVERIFY(!state.config().commands().replace(stranger));
    QCOMPARE(spies.commands.count(), 4);
    state.config().commands().assign({});
    // The list was already empty, yet `assign({})` still signals.
    QCOMPARE(spies.commands.count(), 5);
    QCOMPARE(spies.total(), 5);
}

// Diagnoses are kept one per service id, and no service needs to exist for them. Setting one again
// replaces the old one and still signals.
void TestDazivState::diagnoses()
{
    DazivState state;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    QSignalSpy spy(&state.runs(), &ServiceRuns::diagnosticsChanged);
    state.runs().setDiagnosis(a, makeDiagnosis(a, QStringLiteral("first")));
    state.runs().setDiagnosis(a, makeDiagnosis(a, QStringLiteral("second")));
    state.runs().setDiagnosis(b, makeDiagnosis(b, QStringLiteral("other")));
    QCOMPARE(spy.count(), 3);
    QCOMPARE(state.runs().diagnostics().size(), 2);
    QCOMPARE(state.runs().diagnosis(a)->summary, QStringLiteral("second"));
    QCOMPARE(state.runs().diagnosis(b)->summary, QStringLiteral("other"));
    QVERIFY(state.runs().removeDiagnosis(a));
    QVERIFY(!state.runs().diagnosis(a));
    QCOMPARE(spy.count(), 4);
}

// The timeline holds 1000 entries. Adding the 1001st appends it and then trims the 200 oldest,
// leaving 801 that start at "200". Below the cap again, the next add only appends, and
// `setTimelineEntries` signals once.
void TestDazivState::timelineCap()
{
    DazivState state;
    const QUuid rule = QUuid::createUuid();
    const QUuid service = QUuid::createUuid();
    for (int i = 0; i < 1000; ++i)
        state.logs().addTimelineEntry(makeTimelineEntry(rule, service, i));
    QCOMPARE(state.logs().timelineEntries().size(), 1000);

    QSignalSpy spy(&state.logs(), &LogStore::timelineEntriesChanged);
    state.logs().addTimelineEntry(makeTimelineEntry(rule, service, 1000));
    QCOMPARE(spy.count(), 2); // the append and the trim
    // 1001 − 200 = 801; entries "0" to "199" are gone.
    QCOMPARE(state.logs().timelineEntries().size(), 801);
    QCOMPARE(state.logs().timelineEntries().first().matchedText, QStringLiteral("200"));
    QCOMPARE(state.logs().timelineEntries().last().matchedText, QStringLiteral("1000"));

    state.logs().addTimelineEntry(makeTimelineEntry(rule, service, 1001));
    // 802 is under the cap, so no trim and one more signal (3 so far).
    QCOMPARE(state.logs().timelineEntries().size(), 802);
    state.logs().setTimelineEntries({});
    QVERIFY(state.logs().timelineEntries().isEmpty());
    QCOMPARE(spy.count(), 4);
}

// An empty set leaves that dimension unfiltered; when both sets are given, an entry must pass
// both.
void TestDazivState::filteredTimelineEntries_data()
{
    QTest::addColumn<QList<int>>("ruleSelection");    // indexes into rules; -1 = a removed rule
    QTest::addColumn<QList<int>>("serviceSelection"); // indexes into services
    QTest::addColumn<QStringList>("expected");
    // Entries: r0/s0 "0", r1/s0 "1", r0/s1 "2", r1/s1 "3".
    QTest::newRow("no filters") << QList<int>{} << QList<int>{} << QStringList{"0", "1", "2", "3"};
    QTest::newRow("by rule") << QList<int>{1} << QList<int>{} << QStringList{"1", "3"};
    QTest::newRow("by service") << QList<int>{} << QList<int>{1} << QStringList{"2", "3"};
    QTest::newRow("both must pass") << QList<int>{0} << QList<int>{1} << QStringList{"2"};
    // A non-empty rule set whose only id matches no entry filters everything out, rather than
    // acting as no filter.
    QTest::newRow("removed rule only") << QList<int>{-1} << QList<int>{} << QStringList{};
}

// Adds the four entries laid out in the data comment, turns index selections into id sets, and
// reads back the matched texts in stored order.
void TestDazivState::filteredTimelineEntries()
{
    QFETCH(QList<int>, ruleSelection);
    QFETCH(QList<int>, serviceSelection);
    QFETCH(QStringList, expected);
    const QList<QUuid> rules = {QUuid::createUuid(), QUuid::createUuid()};
    const QList<QUuid> services = {QUuid::createUuid(), QUuid::createUuid()};
    DazivState state;
    state.logs().addTimelineEntry(makeTimelineEntry(rules[0], services[0], 0));
    state.logs().addTimelineEntry(makeTimelineEntry(rules[1], services[0], 1));
    state.logs().addTimelineEntry(makeTimelineEntry(rules[0], services[1], 2));
    state.logs().addTimelineEntry(makeTimelineEntry(rules[1], services[1], 3));
    QSet<QUuid> ruleIds, serviceIds;
    for (const int i : ruleSelection)
        ruleIds.insert(i < 0 ? QUuid::createUuid() : rules.at(i));
    for (const int i : serviceSelection)
        serviceIds.insert(services.at(i));
    QStringList texts;
    for (const TimelineEntry &entry : state.logs().timelineEntriesMatching(ruleIds, serviceIds))
        texts << entry.matchedText;
    QCOMPARE(texts, expected);
    // Filtering returns a copy and leaves the stored timeline at 4 entries.
    QCOMPARE(state.logs().timelineEntries().size(), 4);
}

// Setting the same active id twice signals once, and bumping the analytics revision raises it from
// 0 to 1 with one signal: 2 in total.
void TestDazivState::settersSignalOnlyOnChange()
{
    DazivState state;
    Spies spies(&state);
    state.config().setActiveProfileId(QUuid());
    state.config().setActiveProfileId(QUuid());
    QCOMPARE(spies.activeProfileId.count(), 1);
    state.logs().bumpAnalyticsRevision();
    QCOMPARE(state.logs().analyticsRevision(), quint64(1));
    QCOMPARE(spies.total(), 2);
}

// The observer acts only on the first servicesChanged; the removal's own signal re-enters it with
// `calls` at 2 and does nothing.
void TestDazivState::observerRemovingTheServiceMidOperation()
{
    // Observers run inside each step; one that removes the service while
    // an operation is half done ends the operation, it does not crash it.
    DazivState state;
    const ServiceConfig doomed = makeConfig(QStringLiteral("doomed"));
    const ServiceConfig other = makeConfig(QStringLiteral("other"));
    state.config().services().append(doomed);
    state.config().services().append(other);
    state.runs().setRunState(doomed.id, ServiceRunState::running, 1);
    state.runs().setRunState(other.id, ServiceRunState::running, 2);
    state.runs().setDiagnosis(doomed.id, makeDiagnosis(doomed.id, QStringLiteral("x")));
    int calls = 0;
    connect(&state.runs(), &ServiceRuns::servicesChanged, this, [&] {
        if (++calls == 1)
            state.config().services().remove(doomed.id);
    });
    // Stopping `doomed` changes several fields, and its first change signal runs the observer,
    // which removes `doomed` before the remaining steps.
    state.runs().setRunState(doomed.id, ServiceRunState::stopped, 3);
    QCOMPARE(state.runs().services().size(), 1);
    // The remaining service is `other`, still with its pid 2.
    QCOMPARE(state.runs().services().first().pid, OptionalPid(2));
    QVERIFY(state.runs().diagnosis(doomed.id)); // the operation ended with its service
}

ZORLA_TEST(TestDazivState)
#include "tst_DazivState.moc"
