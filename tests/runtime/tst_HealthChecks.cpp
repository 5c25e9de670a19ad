/*
 * Drives HealthCheckService against local HttpTestServer instances. It covers one-off check calls,
 * repeated monitoring with a per-service interval, pausing, stopAll, the cap on probes in flight,
 * interval clamping and what a probe sends. Every probe reports through a completion that takes a
 * verdict and a latency in milliseconds. Results gathers those completions so each test can count
 * them and read their values. The QTRY macros wait because real probes answer asynchronously.
 */
#include "common/TestMain.h"
#include "runtime/HealthCheckService.h"
#include "runtime/HttpTestServer.h"

#include <QAbstractEventDispatcher>
#include <QHash>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>
#include <limits>

using namespace std::chrono_literals;

namespace {

struct Result {
    bool healthy = false;
    qint64 latencyMs = -1;
};

// Collects every completion of the probes it was handed to.
struct Results {
    QList<Result> all;
    // The lambda captures this, so a Results must stay where it is for as long as any probe handed
    // its completion can still complete.
    HealthCheckService::Completion completion()
    {
        return [this](bool healthy, qint64 latencyMs) { all.append({healthy, latencyMs}); };
    }
};

} // namespace

class TestHealthChecks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void verdictAndLatency_data();
    void verdictAndLatency();
    void unusableAddressFailsAtOnce_data();
    void unusableAddressFailsAtOnce();
    void ticksRepeatUntilStopAll();
    void monitoringTwiceLeavesOneTimer();
    void pausedServiceSendsNothing();
    void intervalBounds_data();
    void intervalBounds();
    void noProxyAndNoCookies();
    void aRoundGoesOutAFewAtATime();
    void manyServicesShareOneTimer();
    void everyServiceOfALargeRoundTicks();
    void ticksCopyNotWhatACompletionHolds();
};

void TestHealthChecks::verdictAndLatency_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("healthy");
    QTest::addColumn<qint64>("minLatency");
    QTest::addColumn<qint64>("maxLatency");
    // A status of 0 is a server that never answers. That row expects the probe to give up with a
    // latency between 4.9 and 9 s, and the 300 ms delay row expects at least 300 ms.
    QTest::newRow("204") << 204 << 0 << true << qint64(0) << qint64(4000);
    QTest::newRow("200 after 300 ms") << 200 << 300 << true << qint64(300) << qint64(4500);
    QTest::newRow("500") << 500 << 0 << false << qint64(0) << qint64(4000);
    // A redirect without a Location header counts as unhealthy, the same as 500.
    QTest::newRow("302 without location") << 302 << 0 << false << qint64(0) << qint64(4000);
    QTest::newRow("never answers") << 0 << 0 << false << qint64(4900) << qint64(9000);
}

void TestHealthChecks::verdictAndLatency()
{
    QFETCH(int, status);
    QFETCH(int, delayMs);
    QFETCH(bool, healthy);
    QFETCH(qint64, minLatency);
    QFETCH(qint64, maxLatency);
    HttpTestServer server(status);
    server.setDelay(delayMs);
    QVERIFY(server.isListening());
    HealthCheckService checks;
    Results results;

    checks.check(QUuid::createUuid(), server.url(), results.completion());
    // For a usable address, check never completes from inside the call itself.
    QVERIFY(results.all.isEmpty()); // a real probe answers later
    QTRY_COMPARE_WITH_TIMEOUT(results.all.size(), 1, 30000);
    QCOMPARE(results.all[0].healthy, healthy);
    QVERIFY2(results.all[0].latencyMs >= minLatency && results.all[0].latencyMs <= maxLatency,
             qPrintable(QString::number(results.all[0].latencyMs)));
    QCOMPARE(server.requests().size(), 1);
    // Each probe makes exactly one request, and its request line must be GET /health over
    // HTTP/1.1.
    QVERIFY(server.requests()[0].startsWith("GET /health HTTP/1.1\r\n"));
    QTest::qWait(100);
    QCOMPARE(results.all.size(), 1); // once per probe
}

void TestHealthChecks::unusableAddressFailsAtOnce_data()
{
    QTest::addColumn<QString>("url");
    // Each of these (empty, malformed, non-HTTP scheme or no host) fails inside check itself with
    // latency 0 and sends nothing.
    QTest::newRow("empty") << QString();
    QTest::newRow("space") << QStringLiteral("http://local host:3000/");
    QTest::newRow("no scheme") << QStringLiteral("localhost:3000");
    QTest::newRow("words") << QStringLiteral("not a url");
    QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/");
    QTest::newRow("no host") << QStringLiteral("http:///health");
}

void TestHealthChecks::unusableAddressFailsAtOnce()
{
    QFETCH(QString, url);
    HealthCheckService checks;
    Results results;
    checks.check(QUuid::createUuid(), url, results.completion());
    QCOMPARE(results.all.size(), 1);
    QCOMPARE(results.all[0].healthy, false);
    QCOMPARE(results.all[0].latencyMs, 0);
    // The wait would catch a second, late completion.
    QTest::qWait(50);
    QCOMPARE(results.all.size(), 1);
}

void TestHealthChecks::ticksRepeatUntilStopAll()
{
    HttpTestServer server(204);
    HealthCheckService checks;
    Results results;
    const QUuid id = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    // other is paused but never monitored; stopAll must clear that pause as well.
    checks.setPaused(other, true);

    checks.startMonitoring(id, server.url(), 1.0, results.completion());
    QCOMPARE(checks.interval(id), 1000ms);
    // The first completion comes from the check startMonitoring makes at once; reaching three
    // needs two ticks of the 1 s interval.
    QTRY_COMPARE(results.all.size(), 1); // at once, before the first tick
    QTRY_COMPARE_WITH_TIMEOUT(results.all.size(), 3, 30000);

    checks.stopAll();
    QVERIFY(!checks.isMonitoring(id));
    QVERIFY(!checks.isPaused(other));
    const qsizetype seen = results.all.size();
    // 1.5 s is longer than the 1 s interval, so any tick still scheduled would have added a
    // completion.
    QTest::qWait(1500);
    QCOMPARE(results.all.size(), seen);
}

void TestHealthChecks::monitoringTwiceLeavesOneTimer()
{
    HttpTestServer server(204);
    HealthCheckService checks;
    Results first, second;
    const QUuid id = QUuid::createUuid();

    checks.startMonitoring(id, server.url(), 1.0, first.completion());
    // Monitoring the same id again replaces the first registration and leaves one monitored id.
    checks.startMonitoring(id, server.url(QStringLiteral("/second")), 1.0, second.completion());
    QCOMPARE(checks.monitoredServices(), QList<QUuid>{id});
    QTRY_COMPARE(second.all.size(), 1);
    QTRY_COMPARE(first.all.size(), 1); // each start checks at once
    // Only the second timer ticks.
    QTRY_COMPARE_WITH_TIMEOUT(second.all.size(), 3, 30000);
    // The first completion stays at its immediate check while the second reaches three.
    QCOMPARE(first.all.size(), 1);
}

void TestHealthChecks::pausedServiceSendsNothing()
{
    HttpTestServer server(204);
    HealthCheckService checks;
    Results results;
    const QUuid id = QUuid::createUuid();
    checks.setPaused(id, true);

    checks.startMonitoring(id, server.url(), 1.0, results.completion());
    // A second, unpaused service with no usable address keeps ticks running, so the paused
    // service's silence does not come from an idle timer.
    checks.startMonitoring(QUuid::createUuid(), QString(), 1.0, [](bool, qint64) {});
    QVERIFY(checks.isMonitoring(id));
    QTest::qWait(1500);
    QVERIFY(results.all.isEmpty());
    QVERIFY(server.requests().isEmpty());

    // Unpausing is followed by a probe within 3 s, with the interval at 1 s.
    checks.setPaused(id, false);
    QTRY_COMPARE_WITH_TIMEOUT(results.all.size(), 1, 3000);
}

void TestHealthChecks::intervalBounds_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<qint64>("ms");
    const double inf = std::numeric_limits<double>::infinity();
    // Non-finite, zero and negative intervals fall back to 30 s. Positive values below 1 s are
    // raised to 1 s, and 1e12 s is capped at the largest int in milliseconds.
    QTest::newRow("nan") << std::nan("") << qint64(30000);
    QTest::newRow("inf") << inf << qint64(30000);
    QTest::newRow("-inf") << -inf << qint64(30000);
    QTest::newRow("zero") << 0.0 << qint64(30000);
    QTest::newRow("negative") << -5.0 << qint64(30000);
    QTest::newRow("tiny") << 0.001 << qint64(1000);
    QTest::newRow("one") << 1.0 << qint64(1000);
    QTest::newRow("fraction") << 2.5 << qint64(2500);
    QTest::newRow("usual") << 30.0 << qint64(30000);
    QTest::newRow("huge") << 1e12 << qint64(std::numeric_limits<int>::max());
}

void TestHealthChecks::intervalBounds()
{
    QFETCH(double, seconds);
    QFETCH(qint64, ms);
    QCOMPARE(HealthCheckService::effectiveInterval(seconds).count(), ms);
    HealthCheckService checks;
    const QUuid id = QUuid::createUuid();
    checks.startMonitoring(id, QString(), seconds, [](bool, qint64) {});
    // The interval startMonitoring stores must equal effectiveInterval for the same input, even
    // when the address is unusable.
    QCOMPARE(checks.interval(id).count(), ms);
}

void TestHealthChecks::noProxyAndNoCookies()
{
    // A proxy the whole application would use leads nowhere.
    const QNetworkProxy saved = QNetworkProxy::applicationProxy();
    const auto restore = qScopeGuard([&saved] { QNetworkProxy::setApplicationProxy(saved); });
    // Listening and then closing yields a local port with nothing behind it. Any request sent
    // through that application proxy would fail, so the healthy results below mean probes do not
    // use it.
    QTcpServer deadEnd;
    QVERIFY(deadEnd.listen(QHostAddress::LocalHost));
    const quint16 deadPort = deadEnd.serverPort();
    deadEnd.close();
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), deadPort));

    HttpTestServer server(204);
    // The first response sets a cookie, and the second request must not send it back, so probes
    // keep no cookies between them.
    server.setExtraHeaders("Set-Cookie: session=abc; Path=/\r\n");
    HealthCheckService checks;
    Results results;
    checks.check(QUuid::createUuid(), server.url(), results.completion());
    QTRY_COMPARE(results.all.size(), 1);
    checks.check(QUuid::createUuid(), server.url(), results.completion());
    QTRY_COMPARE(results.all.size(), 2);

    QVERIFY(results.all[0].healthy && results.all[1].healthy);
    QCOMPARE(server.requests().size(), 2);
    for (const QByteArray &head : server.requests())
        QVERIFY2(!head.toLower().contains("\r\ncookie:"), head.constData());
}

void TestHealthChecks::aRoundGoesOutAFewAtATime()
{
    // More services than may be probed at once, each on a server of its own
    // that takes the request and never answers.
    const int count = HealthCheckService::maxInFlight + 36;
    std::vector<std::unique_ptr<HttpTestServer>> servers;
    HealthCheckService checks;
    Results results;
    for (int i = 0; i < count; ++i) {
        servers.push_back(std::make_unique<HttpTestServer>(0));
        checks.check(QUuid::createUuid(), servers.back()->url(), results.completion());
    }
    // Counts requests only on servers still alive; a reset server counts for nothing.
    const auto asked = [&servers] {
        int n = 0;
        for (const auto &server : servers)
            n += server ? int(server->requests().size()) : 0;
        return n;
    };
    QTRY_COMPARE(asked(), HealthCheckService::maxInFlight);
    QTest::qWait(300);
    QCOMPARE(asked(), HealthCheckService::maxInFlight); // the rest wait for a probe to end
    QVERIFY(results.all.isEmpty());

    // Each probe that ends (its server gone) lets a waiting one go.
    int gone = 0;
    while (results.all.size() < count) {
        for (auto &server : servers) {
            // Destroying a server that has taken a request ends that probe as a failure and frees
            // a slot for a waiting probe.
            if (server && !server->requests().isEmpty()) {
                server.reset();
                ++gone;
            }
        }
        // Waits until every ended probe has completed and either new requests have gone out or all
        // count probes are done.
        QTRY_VERIFY(results.all.size() == gone && (asked() > 0 || gone == count));
    }
    QCOMPARE(gone, count);
    for (const Result &result : std::as_const(results.all))
        QVERIFY(!result.healthy);
}

void TestHealthChecks::manyServicesShareOneTimer()
{
    // Every timer of the loop is sorted into one list at each start: a timer
    // per service made every request of the API walk a thousand of them.
    HealthCheckService checks;
    for (int i = 0; i < 500; ++i)
        checks.startMonitoring(QUuid::createUuid(), QString(), 30.0, [](bool, qint64) {});
    QCOMPARE(checks.monitoredServices().size(), 500);

    QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance();
    // Timers are counted on the service and on each of its child QObjects; 500 monitored services
    // must use no more than two.
    qsizetype timers = loop->registeredTimers(&checks).size();
    for (QObject *child : checks.findChildren<QObject *>())
        timers += loop->registeredTimers(child).size();
    QVERIFY2(timers <= 2, qPrintable(QString::number(timers)));
}

void TestHealthChecks::everyServiceOfALargeRoundTicks()
{
    // More services due together than one turn handles: the rest follow on
    // the next turns, and each keeps its interval.
    const int count = 200;
    HealthCheckService checks;
    QHash<QUuid, int> ticks;
    for (int i = 0; i < count; ++i) {
        const QUuid id = QUuid::createUuid();
        // No usable address: each tick completes at once, without a request.
        checks.startMonitoring(id, QString(), 1.0, [&ticks, id](bool, qint64) { ++ticks[id]; });
    }
    QCOMPARE(ticks.size(), count); // each checked at once
    const auto leastTicks = [&ticks] {
        int least = std::numeric_limits<int>::max();
        for (int n : std::as_const(ticks))
            least = std::min(least, n);
        return least;
    };
    // A least count of three means every one of the 200 services got at least two ticks beyond its
    // immediate check.
    QTRY_VERIFY_WITH_TIMEOUT(leastTicks() >= 3, 30000);

    // After one service is stopped on its own, stopAll must still leave nothing monitored.
    checks.stopMonitoring(ticks.begin().key());
    checks.stopAll();
    QVERIFY(checks.monitoredServices().isEmpty());
}

namespace {

// A completion that counts how often it is copied: the monitor binds a
// service's whole status to each, and a round copies none of them.
struct CountedCopies {
    // The counter is shared between copies, so the original sees every copy made of it; moves are
    // defaulted and are not counted.
    std::shared_ptr<int> copies = std::make_shared<int>(0);
    CountedCopies() = default;
    CountedCopies(const CountedCopies &other) : copies(other.copies) { ++*copies; }
    CountedCopies(CountedCopies &&) = default;
    void operator()(bool, qint64) const {}
};

} // namespace

void TestHealthChecks::ticksCopyNotWhatACompletionHolds()
{
    HealthCheckService checks;
    const QUuid paused = QUuid::createUuid();
    checks.setPaused(paused, true);
    CountedCopies counted;
    checks.startMonitoring(paused, QString(), 1.0, counted);
    // atStart holds the copies made while startMonitoring stored the completion; any later copy
    // would come from a round.
    const int atStart = *counted.copies;
    // A service beside it tells the rounds (its address is unusable, so each
    // tick completes at once).
    int rounds = 0;
    checks.startMonitoring(QUuid::createUuid(), QString(), 1.0, [&rounds](bool, qint64) { ++rounds; });
    // Three rounds of the neighbouring service must pass without the paused service's completion
    // being copied again.
    QTRY_VERIFY_WITH_TIMEOUT(rounds >= 3, 30000);
    QCOMPARE(*counted.copies, atStart);
}

ZORLA_TEST(TestHealthChecks)
#include "tst_HealthChecks.moc"
