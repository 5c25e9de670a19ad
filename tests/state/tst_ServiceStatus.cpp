/*
 * Checks ServiceStatus, the per-service record pairing a ServiceConfig with run-time fields, and
 * the helpers around its two state enums. effectiveState is tested as a table of run state against
 * whether health checks are on and what the last check said, with the failure count against the
 * threshold deciding the outcome only for running. Uptime and its two text forms come from
 * startedAt and a given or current time, and only while running. The enum helpers are checked for
 * string round trips, fixed case order, hashing, and that every effective state has a label key
 * with English text in the resource file.
 */
#include "common/TestMain.h"
#include "state/ServiceStatus.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

namespace {

// Health columns of the derivation table.
enum class Health { off, noResult, passed, failed };

// Sets only the fields effectiveState reads here; id and name stay default and spawnedByUs stays
// false, as the new-status test shows.
ServiceStatus statusWith(ServiceRunState runState, bool checksOn, std::optional<bool> lastOK, qint64 failures,
                         qint64 threshold)
{
    ServiceConfig config;
    config.healthCheckEnabled = checksOn;
    config.healthCheckFailThreshold = threshold;
    ServiceStatus status(config);
    status.runState = runState;
    status.lastHealthCheckOK = lastOK;
    status.consecutiveFailures = failures;
    return status;
}

} // namespace

// Needed so a data column and QFETCH can carry std::optional<bool>.
Q_DECLARE_METATYPE(std::optional<bool>)

class TestServiceStatus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newStatus();
    void effectiveState_data();
    void effectiveState();
    void uptime();
    void effectiveStateOfAProcessOfOursIsNeverError();
    void uptimeText_data();
    void uptimeText();
    void runStateTests();
    void enumerationStrings();
    void labelsHaveEnglishTexts();
};

// A status built from a config starts with every run-time field empty or zero, run state unknown
// and a restart backoff of 1.0.
void TestServiceStatus::newStatus()
{
    ServiceConfig config;
    config.id = QUuid::createUuid();
    config.name = QStringLiteral("API");
    const ServiceStatus status(config);
    QCOMPARE(status.id(), config.id);
    QVERIFY(status.config == config);
    QCOMPARE(status.runState, ServiceRunState::unknown);
    QVERIFY(!status.pid);
    QVERIFY(!status.startedAt);
    QCOMPARE(status.spawnedByUs, false);
    QVERIFY(!status.lastHealthCheck);
    QVERIFY(!status.lastHealthCheckOK);
    QVERIFY(!status.healthCheckLatencyMs);
    QCOMPARE(status.consecutiveFailures, qint64(0));
    QVERIFY(!status.lanReachable);
    QVERIFY(!status.lastLanCheck);
    QVERIFY(!status.lastCrashAt);
    QCOMPARE(status.crashCount, qint64(0));
    QCOMPARE(status.restartBackoffSeconds, 1.0);
    // A new status shows checking whether or not checks are on.
    QCOMPARE(status.effectiveState(), EffectiveServiceState::checking);
    // Turning checks on for that copy still gives checking, since no check has a result yet.
    ServiceStatus checked = status;
    checked.config.healthCheckEnabled = true;
    QCOMPARE(checked.effectiveState(), EffectiveServiceState::checking);
}

// The table rows are read as state, then the expected effective state for checks off, no result,
// last passed and last failed.
void TestServiceStatus::effectiveState_data()
{
    QTest::addColumn<QString>("runState");
    QTest::addColumn<bool>("checksOn");
    QTest::addColumn<std::optional<bool>>("lastOK");
    QTest::addColumn<qint64>("failures");
    QTest::addColumn<qint64>("threshold");
    QTest::addColumn<QString>("expected");

    // One row per run state: checks off, no result yet, last passed, last failed.
    const QList<QStringList> table = {
        {"stopped", "stopped", "stopped", "stopped", "stopped"},
        {"starting", "checking", "checking", "checking", "checking"},
        {"running", "running", "checking", "running", "(threshold)"},
        {"stopping", "stopping", "stopping", "stopping", "stopping"},
        {"error", "error", "error", "error", "error"},
        {"unknown", "checking", "checking", "running", "checking"},
    };
    // No check result yet.
    const std::optional<bool> none;
    for (const QStringList &row : table) {
        const QString state = row.at(0);
        // Kept alive for the rows below: qPrintable() of a temporary would dangle.
        const QByteArray nameBytes = state.toLocal8Bit();
        const char *name = nameBytes.constData();
        // With checks off the last results do not count.
        QTest::addRow("%s, off", name) << state << false << none << qint64(0) << qint64(3) << row.at(1);
        QTest::addRow("%s, off, last passed", name)
            << state << false << std::optional<bool>(true) << qint64(0) << qint64(3) << row.at(1);
        QTest::addRow("%s, off, 5 failures", name)
            << state << false << std::optional<bool>(false) << qint64(5) << qint64(3) << row.at(1);
        QTest::addRow("%s, no result", name) << state << true << none << qint64(0) << qint64(3) << row.at(2);
        QTest::addRow("%s, passed", name)
            << state << true << std::optional<bool>(true) << qint64(0) << qint64(3) << row.at(3);
        // Running skips the failed rows because its outcome depends on the threshold; the explicit
        // rows below cover it, so the (threshold) cell is never used as an expected value.
        if (state == QLatin1String("running"))
            continue;
        QTest::addRow("%s, failed once", name)
            << state << true << std::optional<bool>(false) << qint64(1) << qint64(3) << row.at(4);
        QTest::addRow("%s, failed at threshold", name)
            << state << true << std::optional<bool>(false) << qint64(3) << qint64(3) << row.at(4);
    }
    const std::optional<bool> failed(false);
    // Below the threshold a running service is degraded; at or above it, e.g. 3 of 3, it reads
    // error.
    QTest::newRow("running, 1 of 3 failures") << "running" << true << failed << qint64(1) << qint64(3) << "degraded";
    QTest::newRow("running, 2 of 3 failures") << "running" << true << failed << qint64(2) << qint64(3) << "degraded";
    QTest::newRow("running, 3 of 3 failures") << "running" << true << failed << qint64(3) << qint64(3) << "error";
    QTest::newRow("running, 4 of 3 failures") << "running" << true << failed << qint64(4) << qint64(3) << "error";
    QTest::newRow("running, threshold 1") << "running" << true << failed << qint64(1) << qint64(1) << "error";
    // A threshold of zero or less makes any failed result an error, even with no failures counted,
    // as the -2 row shows.
    QTest::newRow("running, threshold 0") << "running" << true << failed << qint64(1) << qint64(0) << "error";
    QTest::newRow("running, threshold -2") << "running" << true << failed << qint64(0) << qint64(-2) << "error";
    // A threshold that cannot be reached keeps four failures degraded.
    QTest::newRow("running, failures below a large threshold")
        << "running" << true << failed << qint64(4) << std::numeric_limits<qint64>::max() << "degraded";
    // Signed comparison: a negative count stays below a positive threshold.
    QTest::newRow("running, negative failures") << "running" << true << failed << qint64(-1) << qint64(1) << "degraded";
}

void TestServiceStatus::effectiveState()
{
    QFETCH(QString, runState);
    QFETCH(bool, checksOn);
    QFETCH(std::optional<bool>, lastOK);
    QFETCH(qint64, failures);
    QFETCH(qint64, threshold);
    QFETCH(QString, expected);

    // The state name goes through fromString, so a misspelled table entry fails here instead of
    // testing the wrong state.
    const std::optional<ServiceRunState> state = fromString<ServiceRunState>(runState);
    QVERIFY(state);
    const ServiceStatus status = statusWith(*state, checksOn, lastOK, failures, threshold);
    QCOMPARE(toString(status.effectiveState()), expected);
}

// Failing checks of a process the program started or took up say it runs
// unhealthy; the same checks of a service only found on its port say error.
void TestServiceStatus::effectiveStateOfAProcessOfOursIsNeverError()
{
    // Four failures over a threshold of three, and not started by the program, give error.
    ServiceStatus status = statusWith(ServiceRunState::running, true, false, 4, 3);
    QCOMPARE(toString(status.effectiveState()), QStringLiteral("error"));
    // The same failures on a process marked spawnedByUs give degraded instead.
    status.spawnedByUs = true;
    QCOMPARE(toString(status.effectiveState()), QStringLiteral("degraded"));
}

void TestServiceStatus::uptime()
{
    // A fixed UTC instant makes the results independent of the clock.
    const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);
    ServiceStatus status;
    status.runState = ServiceRunState::running;
    QVERIFY(!status.uptime(now)); // running without a start time
    status.startedAt = now.addMSecs(-1500);
    // Uptime is in seconds with the fraction kept: 1500 ms before now gives 1.5.
    QCOMPARE(status.uptime(now), std::optional<double>(1.5));
    // Time zones do not change the answer.
    status.startedAt = now.addSecs(-90).toOffsetFromUtc(3600);
    // A start time at +01:00 is still 90 seconds before the UTC instant.
    QCOMPARE(status.uptime(now), std::optional<double>(90.0));
    // Without an explicit time the clock is read.
    status.startedAt = QDateTime::currentDateTimeUtc().addSecs(-10);
    // The upper bound of 70 leaves room for the clock to move between the reads.
    QVERIFY(status.uptime().value() >= 10.0 && status.uptime().value() < 70.0);

    // A stale start time outside running gives no uptime.
    for (ServiceRunState state : allCases<ServiceRunState>()) {
        if (state == ServiceRunState::running)
            continue;
        status.runState = state;
        QVERIFY2(!status.uptime(now), qPrintable(toString(state)));
        // With no uptime the text is a dash, not 0m 0s.
        QCOMPARE(status.uptimeText(now), QStringLiteral("—"));
    }
}

// Under an hour the text is minutes and seconds, up to 24h 59m it is hours and minutes, from 90000
// s it is days and hours: 90000 s is 25 hours, giving 1d 1h. The minutes form differs only below
// an hour, where seconds are dropped.
void TestServiceStatus::uptimeText_data()
{
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("minutes"); // the form read aloud

    QTest::newRow("0") << qint64(0) << "0m 0s" << "0 min";
    QTest::newRow("7") << qint64(7000) << "0m 7s" << "0 min";
    // Fractions are cut, not rounded: 59.999 s shows 59s.
    QTest::newRow("59.999 drops the fraction") << qint64(59999) << "0m 59s" << "0 min";
    QTest::newRow("59") << qint64(59000) << "0m 59s" << "0 min";
    QTest::newRow("60") << qint64(60000) << "1m 0s" << "1 min";
    QTest::newRow("3599") << qint64(3599000) << "59m 59s" << "59 min";
    QTest::newRow("3599.9") << qint64(3599900) << "59m 59s" << "59 min";
    QTest::newRow("3600") << qint64(3600000) << "1h 0m" << "1h 0m";
    QTest::newRow("3661") << qint64(3661000) << "1h 1m" << "1h 1m";
    QTest::newRow("86399") << qint64(86399000) << "23h 59m" << "23h 59m";
    QTest::newRow("86400") << qint64(86400000) << "24h 0m" << "24h 0m";
    QTest::newRow("89999") << qint64(89999000) << "24h 59m" << "24h 59m";
    QTest::newRow("90000") << qint64(90000000) << "1d 1h" << "1d 1h";
    QTest::newRow("two days") << qint64(172800000) << "2d 0h" << "2d 0h";
    QTest::newRow("two days 23:59:59") << qint64(259199000) << "2d 23h" << "2d 23h";
    QTest::newRow("400 days") << qint64(400) * 86400000 << "400d 0h" << "400d 0h";
    // The clock went back past the start: shown as just started.
    QTest::newRow("-0.5") << qint64(-500) << "0m 0s" << "0 min";
    QTest::newRow("-5") << qint64(-5000) << "0m 0s" << "0 min";
    QTest::newRow("-2 hours") << qint64(-7200000) << "0m 0s" << "0 min";
}

void TestServiceStatus::uptimeText()
{
    QFETCH(qint64, milliseconds);
    QFETCH(QString, expected);
    QFETCH(QString, minutes);

    const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);
    ServiceStatus status;
    status.runState = ServiceRunState::running;
    // The start lies the given milliseconds before now; a negative value puts it in the future.
    status.startedAt = now.addMSecs(-milliseconds);
    QCOMPARE(status.uptimeText(now), expected);
    QCOMPARE(status.uptimeMinutesText(now), minutes);
}

// Both predicates are checked against the state names over every case.
void TestServiceStatus::runStateTests()
{
    for (ServiceRunState state : allCases<ServiceRunState>()) {
        const QString name = toString(state);
        QCOMPARE(isRunningOrStarting(state), name == QLatin1String("running") || name == QLatin1String("starting"));
        QCOMPARE(isStoppedOrError(state), name == QLatin1String("stopped") || name == QLatin1String("error"));
    }
}

// The case order of both enums is fixed, and parsing is exact: Running fails on case, and each
// enum rejects the other's names such as degraded and unknown.
void TestServiceStatus::enumerationStrings()
{
    QStringList runStates;
    for (ServiceRunState state : allCases<ServiceRunState>()) {
        runStates.append(toString(state));
        QCOMPARE(fromString<ServiceRunState>(toString(state)), state);
    }
    QCOMPARE(runStates, (QStringList{"stopped", "starting", "running", "stopping", "error", "unknown"}));
    QStringList effective;
    for (EffectiveServiceState state : allCases<EffectiveServiceState>()) {
        effective.append(toString(state));
        QCOMPARE(fromString<EffectiveServiceState>(toString(state)), state);
    }
    QCOMPARE(effective, (QStringList{"running", "degraded", "checking", "stopping", "stopped", "error"}));
    QVERIFY(!fromString<ServiceRunState>(QStringLiteral("Running")));
    QVERIFY(!fromString<ServiceRunState>(QStringLiteral("degraded")));
    QVERIFY(!fromString<EffectiveServiceState>(QStringLiteral("unknown")));
    // Hashable: a set keeps each state once.
    const QList<ServiceRunState> all = allCases<ServiceRunState>();
    QSet<ServiceRunState> states(all.begin(), all.end());
    states.insert(ServiceRunState::running);
    QCOMPARE(states.size(), all.size());
}

// Each effective state's label key is service. plus its name, e.g. service.degraded, and must have
// non-empty English text in :/l10n/en.json.
void TestServiceStatus::labelsHaveEnglishTexts()
{
    QFile file(QStringLiteral(":/l10n/en.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject english = QJsonDocument::fromJson(file.readAll()).object();
    for (EffectiveServiceState state : allCases<EffectiveServiceState>()) {
        const QString key = labelKey(state);
        QCOMPARE(key, QStringLiteral("service.") + toString(state));
        QVERIFY2(!english.value(key).toString().isEmpty(), qPrintable(key));
        // The label lookup itself must give some text for every state.
        QVERIFY(!localizedLabel(state).isEmpty());
    }
}

ZORLA_TEST(TestServiceStatus)
#include "tst_ServiceStatus.moc"
