/*
 * Checks that the run-state store reached through DazivState::runs() keeps one status per record
 * of the configuration service list, in the same order, whatever edit reaches that list through
 * assign, append, replace, remove or move. Each test builds a fresh DazivState, fills the service
 * list, sets run-time fields on the store and then edits and inspects statuses, lookups and
 * signals. List-shape edits are expected to emit rowsChanged, and per-service edits serviceChanged
 * with the id, each also emitting servicesChanged; no-op or unknown-id edits emit nothing. A port
 * holder naming another service is expected to be dropped once that service stops.
 */
#include "common/TestMain.h"
#include "state/DazivState.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>

namespace {

// Every call draws a fresh random id, so two configs made with the same name are still distinct
// services; order decides where the config sits in the sorted service list, which the move steps
// below rely on.
ServiceConfig makeConfig(const QString &name, qint64 order = 0)
{
    ServiceConfig config;
    config.id = QUuid::createUuid();
    config.name = name;
    config.healthCheckEnabled = true;
    config.healthCheckInterval = 30;
    config.healthCheckFailThreshold = 3;
    config.order = order;
    return config;
}

// The run-state signals of a store, each one-service signal with its id.
struct RunSignals
{
    // The spies start recording at construction, so this must be built after the setup calls whose
    // signals should not be counted.
    explicit RunSignals(ServiceRuns &runs) : rows(&runs, &ServiceRuns::rowsChanged), any(&runs, &ServiceRuns::servicesChanged)
    {
        QObject::connect(&runs, &ServiceRuns::serviceChanged, &runs, [this](const QUuid &id) { services << id; });
    }
    // rows counts rowsChanged and any counts servicesChanged emissions.
    QSignalSpy rows, any;
    // Ids in emission order of serviceChanged, kept as a list so a test can check both how often
    // it fired and for which service.
    QList<QUuid> services;
};

} // namespace

// Each slot builds its own DazivState, so nothing carries over between tests or data rows.
class TestServiceRuns : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void signalsSayWhatChanged_data();
    void signalsSayWhatChanged();
    void replacingByAnEqualConfigurationKeepsItsProcess();
    void runStatesFollowEveryConfigurationEdit();
    void lookupsFollowEveryEdit_data();
    void lookupsFollowEveryEdit();
    void holderNamedGoesWhenThatServiceStops_data();
    void holderNamedGoesWhenThatServiceStops();
};

// Each row names one edit and the expected counts of rowsChanged, serviceChanged and
// servicesChanged; in every row any equals rows plus oneService, e.g. add gives 1 + 0 = 1 and run
// gives 0 + 2 = 2.
void TestServiceRuns::signalsSayWhatChanged_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("oneService"); // serviceChanged emissions, all for the second service
    QTest::addColumn<int>("any");
    // A new state together with a new pid is expected to emit serviceChanged twice for the one
    // call.
    QTest::newRow("run state with a pid") << "run" << 0 << 2 << 2;
    // The same state and pid the setup already gave, so nothing changed and nothing is emitted.
    QTest::newRow("same run state again") << "run again" << 0 << 0 << 0;
    QTest::newRow("spawned by us") << "spawned" << 0 << 1 << 1;
    QTest::newRow("reachability and its time") << "lan" << 0 << 2 << 2;
    // A rename keeps the list's shape, so only the per-service signal fires, not rowsChanged.
    QTest::newRow("configuration replaced") << "replace" << 0 << 1 << 1;
    QTest::newRow("service added") << "add" << 1 << 0 << 1;
    QTest::newRow("service removed") << "remove" << 1 << 0 << 1;
    QTest::newRow("services moved") << "move" << 1 << 0 << 1;
    // An id no config has: the call is ignored without any signal.
    QTest::newRow("unknown id") << "stranger" << 0 << 0 << 0;
}

void TestServiceRuns::signalsSayWhatChanged()
{
    QFETCH(QString, edit);
    QFETCH(int, rows);
    QFETCH(int, oneService);
    QFETCH(int, any);

    DazivState state;
    ServiceConfig first = makeConfig(QStringLiteral("first"), 0);
    ServiceConfig second = makeConfig(QStringLiteral("second"), 1);
    state.config().services().assign({first, second});
    // Done before the spies exist, so the second service starts each row as running with pid 7 and
    // only the edit is counted.
    state.runs().setRunState(second.id, ServiceRunState::running, 7);
    RunSignals spies(state.runs());

    if (edit == QLatin1String("run"))
        state.runs().setRunState(second.id, ServiceRunState::starting, 8);
    else if (edit == QLatin1String("run again"))
        state.runs().setRunState(second.id, ServiceRunState::running, 7);
    else if (edit == QLatin1String("spawned"))
        state.runs().markSpawnedByUs(second.id);
    else if (edit == QLatin1String("lan"))
        state.runs().setLanReachable(second.id, true);
    else if (edit == QLatin1String("replace"))
        state.config().services().replace((second.name = QStringLiteral("renamed"), second));
    else if (edit == QLatin1String("add"))
        state.config().services().append(makeConfig(QStringLiteral("third")));
    else if (edit == QLatin1String("remove"))
        state.config().services().remove(first.id);
    else if (edit == QLatin1String("move"))
        state.config().services().move(0, 1);
    else if (edit == QLatin1String("stranger"))
        state.runs().setRunState(QUuid::createUuid(), ServiceRunState::stopped);

    QCOMPARE(spies.rows.count(), rows);
    // QList(n, value) holds n copies of the second id, so this checks the count and that every
    // emission named the second service.
    QCOMPARE(spies.services, QList<QUuid>(oneService, second.id));
    QCOMPARE(spies.any.count(), any);
}

// Replacing a config by an equal one still reports success yet must leave pid and spawnedByUs in
// place and emit nothing.
void TestServiceRuns::replacingByAnEqualConfigurationKeepsItsProcess()
{
    DazivState state;
    const ServiceConfig config = makeConfig(QStringLiteral("api"));
    state.config().services().append(config);
    state.runs().setRunState(config.id, ServiceRunState::running, 42);
    state.runs().markSpawnedByUs(config.id);
    QSignalSpy any(&state.runs(), &ServiceRuns::servicesChanged);

    QVERIFY(state.config().services().replace(config));
    const ServiceStatus status = *state.runs().serviceStatus(config.id);
    QCOMPARE(status.spawnedByUs, true); // its process is still the one the program started
    QCOMPARE(status.pid, std::optional<qint32>(42));
    QCOMPARE(any.count(), 0); // nothing changed
}

// named says whether web's port holder survives once api reaches holderBecomes: stopped drops it,
// error and stopping keep it.
void TestServiceRuns::holderNamedGoesWhenThatServiceStops_data()
{
    QTest::addColumn<ServiceRunState>("holderBecomes");
    QTest::addColumn<bool>("named");
    QTest::newRow("stopped: its process is gone") << ServiceRunState::stopped << false;
    // A stop that failed leaves its process on the port.
    QTest::newRow("error") << ServiceRunState::error << true;
    QTest::newRow("stopping") << ServiceRunState::stopping << true;
}

void TestServiceRuns::holderNamedGoesWhenThatServiceStops()
{
    // A service whose port another service's process holds says so; once
    // that service has stopped, the text would send the user to stop what
    // no longer runs.
    QFETCH(ServiceRunState, holderBecomes);
    QFETCH(bool, named);
    DazivState state;
    const ServiceConfig web = makeConfig(QStringLiteral("web"));
    const ServiceConfig api = makeConfig(QStringLiteral("api"));
    const ServiceConfig docs = makeConfig(QStringLiteral("docs"));
    state.config().services().assign({web, api, docs});
    ServiceRuns &runs = state.runs();
    runs.setRunState(api.id, ServiceRunState::running, 42);
    runs.setRunState(web.id, ServiceRunState::stopped);
    // Web is stopped and its port is held by pid 42, which is api's process, so the holder names
    // api.
    runs.setPortHolder(web.id, PortHolder{42, api.id, api.name});
    runs.setRunState(docs.id, ServiceRunState::stopped);
    // A holder with no service id or name; it must stay untouched whatever api does.
    const PortHolder stranger{77, std::nullopt, QString()};
    runs.setPortHolder(docs.id, stranger);
    RunSignals signal(runs);

    runs.setRunState(api.id, holderBecomes);
    QCOMPARE(runs.serviceStatus(web.id)->portHolder.has_value(), named);
    // Dropping the holder counts as a change to web, so web gets its own serviceChanged although
    // the call was for api.
    QCOMPARE(signal.services.contains(web.id), !named);
    QCOMPARE(runs.serviceStatus(docs.id)->portHolder, std::optional<PortHolder>(stranger));
}

void TestServiceRuns::runStatesFollowEveryConfigurationEdit()
{
    // Whatever edits the configuration list, the statuses mirror it record
    // for record, and a status that stays keeps its run-time fields.
    DazivState state;
    const ServiceConfig a = makeConfig(QStringLiteral("a"), 2);
    const ServiceConfig b = makeConfig(QStringLiteral("b"), 0);
    const ServiceConfig c = makeConfig(QStringLiteral("c"), 1);
    RecordList<ServiceConfig> &configs = state.config().services();
    configs.assign({a, b});
    state.runs().setRunState(a.id, ServiceRunState::running, 11);
    state.runs().markSpawnedByUs(a.id);
    configs.append(c);
    configs.move(0, 2); // sorted b, c, a → c, a, b
    // Removing an id that no config has changes nothing.
    configs.remove(QUuid::createUuid());
    configs.assign(configs.all() + QList<ServiceConfig>{a}); // a duplicate id gets its own status

    QList<QUuid> ids;
    for (const ServiceStatus &status : state.runs().services())
        ids << status.config.id;
    // The move leaves c, a, b, and the assign appends a second a at index 3.
    QCOMPARE(ids, (QList<QUuid>{c.id, a.id, b.id, a.id}));
    for (qsizetype i = 0; i < configs.size(); ++i)
        QCOMPARE(state.runs().services().at(i).config, configs.at(i));
    // The a at index 1 has kept pid 11 through append, move and assign.
    QCOMPARE(state.runs().services().at(1).pid, std::optional<qint32>(11));
    QVERIFY(state.runs().services().at(1).spawnedByUs); // a move renumbers, it replaces nothing
    // The duplicate a at index 3 has a fresh status with no pid.
    QVERIFY(!state.runs().services().at(3).pid);

    // Removing a drops both of its copies, so four statuses become two.
    configs.remove(a.id);
    QCOMPARE(state.runs().services().size(), 2);
    QVERIFY(!state.runs().serviceStatus(a.id));
}

// Each row is one edit applied to five running services before the lookups are checked.
void TestServiceRuns::lookupsFollowEveryEdit_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("added") << "add";
    QTest::newRow("first removed") << "remove";
    QTest::newRow("moved") << "move";
    QTest::newRow("replaced") << "replace";
    QTest::newRow("assigned anew, with a duplicate id") << "assign";
    QTest::newRow("all removed") << "clear";
}

void TestServiceRuns::lookupsFollowEveryEdit()
{
    // Every id finds its first status in the list as it now is, in place;
    // an id that went finds nothing and changes nothing.
    QFETCH(QString, edit);
    DazivState state;
    RecordList<ServiceConfig> &configs = state.config().services();
    QList<ServiceConfig> made;
    // Orders 0 to 4 make the list order equal to the index in made.
    for (int i = 0; i < 5; ++i)
        made << makeConfig(QStringLiteral("s%1").arg(i), i);
    configs.assign(made);
    for (const ServiceConfig &config : std::as_const(made))
        state.runs().setRunState(config.id, ServiceRunState::running, qint32(100 + config.order));

    if (edit == QLatin1String("add"))
        configs.append(makeConfig(QStringLiteral("new"), 5));
    else if (edit == QLatin1String("remove"))
        configs.remove(made.first().id);
    else if (edit == QLatin1String("move"))
        configs.move(0, 4);
    else if (edit == QLatin1String("replace"))
        configs.replace((made[2].name = QStringLiteral("renamed"), made[2]));
    else if (edit == QLatin1String("assign"))
        configs.assign({made[3], made[1], made[3], makeConfig(QStringLiteral("new"))});
    else if (edit == QLatin1String("clear"))
        configs.assign({});

    ServiceRuns &runs = state.runs();
    QSet<QUuid> seen;
    // For each id only its first position is checked; in the assign row made[3] sits at 0 and 2,
    // and index 0 is the one found.
    for (qsizetype i = 0; i < runs.services().size(); ++i) {
        const QUuid id = runs.services().at(i).config.id;
        if (seen.contains(id))
            continue; // a duplicate: the first one is found
        seen.insert(id);
        // find must return a pointer to the element at that position in the live list, not to a
        // copy.
        QCOMPARE(runs.find(id), &runs.services().at(i));
        QCOMPARE(runs.serviceStatus(id)->config, configs.at(i));
    }
    // Ids that left the list, e.g. s0 in the remove row or all five in the clear row, must not be
    // found, and setting their state must emit nothing.
    for (const ServiceConfig &config : std::as_const(made)) {
        if (seen.contains(config.id))
            continue;
        QCOMPARE(runs.find(config.id), nullptr);
        // A spy per id, so each call is counted on its own.
        QSignalSpy any(&runs, &ServiceRuns::servicesChanged);
        runs.setRunState(config.id, ServiceRunState::stopped);
        QCOMPARE(any.count(), 0);
    }
    // Each step changes the service where it now is, the first of duplicates.
    for (const QUuid &id : std::as_const(seen))
        runs.setRunState(id, ServiceRunState::stopping);
    // After setting stopping for every id still listed, only the first occurrence of each id is
    // stopping; a later duplicate keeps its own state.
    QSet<QUuid> first;
    for (const ServiceStatus &status : runs.services()) {
        const bool isFirst = !first.contains(status.config.id);
        first.insert(status.config.id);
        QCOMPARE(status.runState == ServiceRunState::stopping, isFirst);
    }
}

ZORLA_TEST(TestServiceRuns)
#include "tst_ServiceRuns.moc"
