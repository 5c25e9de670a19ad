/*
 * Exercises LogAnalytics through ingest, snapshot, toggleSilenced and silencedSubsystems, with
 * explicit times so that results are fixed. The tests cover counts by OS level, by subsystem and
 * by joined subsystem:category key, and fingerprint groups that keep their first sample in a
 * bounded table. They also cover the top fifty list, ten-second rate buckets that expire after 300
 * s, the rate per second, sets of silenced subsystems and use from two threads at once. Lines come
 * from the helper below and times from t0, so each expected bucket start can be worked out by
 * hand.
 */
#include "common/TestMain.h"
#include "state/LogAnalytics.h"

#include <QTest>

#include <thread>


namespace {

// A whole multiple of 10 s since the epoch, so tests know where buckets start.
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

// The fingerprint comes from ParsedLogFields::fingerprintOf, so lines that differ only in the
// parts it masks share a group; the message also goes in as the Line's second member.
LogAnalytics::Line line(const QString &message, OsLogLevel level = OsLogLevel::info, const QString &subsystem = {},
                        const QString &category = {})
{
    ParsedLogFields fields;
    fields.osLevel = level;
    fields.subsystem = subsystem;
    fields.category = category;
    fields.message = message;
    fields.fingerprint = ParsedLogFields::fingerprintOf(message);
    return {fields, message};
}

// The cast drops any fraction of a millisecond; at(3.5) is t0 plus 3500 ms.
QDateTime at(double seconds) { return t0.addMSecs(qint64(seconds * 1000)); }

} // namespace

class TestLogAnalytics : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void firstLineSetsTimesAndBucket();
    void emptyBatchSetsTimes();
    void countsByLevelSubsystemAndCategory();
    void fingerprintGroupsKeepFirstSample();
    void fingerprintTableIsCutBack();
    void snapshotListsTopFifty();
    void bucketsShareTheirInterval();
    void bucketsExpireAfterFiveMinutes();
    void clockSetBackOpensEarlierBucket();
    void ratePerSecond();
    void silencing();
    void servicesAreSeparate();
    void concurrentUseKeepsCounts();
};

void TestLogAnalytics::firstLineSetsTimesAndBucket()
{
    LogAnalytics analytics;
    const QUuid id = QUuid::createUuid();
    analytics.ingest(id, line("hello"), at(3.5));
    const LogAnalytics::Snapshot s = analytics.snapshot(id);
    QCOMPARE(s.totalCount, 1);
    QCOMPARE(s.firstSeen, at(3.5));
    QCOMPARE(s.lastSeen, at(3.5));
    // The bucket starts at t0, not at 3.5 s, because intervals begin at whole multiples of 10 s.
    // Its fields are start, lines and error lines, and the start keeps the UTC spec.
    QCOMPARE(s.rateTimeline, QList<LogAnalytics::RateBucket>({{t0, 1, 0}}));
    QCOMPARE(s.rateTimeline.first().timestamp.timeSpec(), Qt::UTC);

    analytics.ingest(id, line("again"), at(7));
    const LogAnalytics::Snapshot later = analytics.snapshot(id);
    QCOMPARE(later.firstSeen, at(3.5));
    QCOMPARE(later.lastSeen, at(7));
}

void TestLogAnalytics::emptyBatchSetsTimes()
{
    LogAnalytics analytics;
    const QUuid id = QUuid::createUuid();
    // An empty batch still sets first and last seen to its time, but it counts nothing and opens
    // no bucket.
    analytics.ingest(id, QList<LogAnalytics::Line>(), at(1));
    const LogAnalytics::Snapshot s = analytics.snapshot(id);
    QCOMPARE(s.totalCount, 0);
    QCOMPARE(s.firstSeen, at(1));
    QCOMPARE(s.lastSeen, at(1));
    QVERIFY(s.rateTimeline.isEmpty());

    // One reading of the clock for a whole batch.
    analytics.ingest(id, {line("a"), line("b", OsLogLevel::error), line("c", OsLogLevel::fault)}, at(2));
    const LogAnalytics::Snapshot batch = analytics.snapshot(id);
    QCOMPARE(batch.totalCount, 3);
    QCOMPARE(batch.lastSeen, at(2));
    // All three lines share the t0 bucket because the batch has one time; error and fault both
    // count as errors, so 2 of the 3 are errors.
    QCOMPARE(batch.rateTimeline, QList<LogAnalytics::RateBucket>({{t0, 3, 2}}));
}

void TestLogAnalytics::countsByLevelSubsystemAndCategory()
{
    LogAnalytics analytics;
    const QUuid id = QUuid::createUuid();
    analytics.ingest(id, line("a", OsLogLevel::fault, "com.example.app", "network"), at(0));
    analytics.ingest(id, line("b", OsLogLevel::debug, "", "network"), at(0));
    analytics.ingest(id, line("c", OsLogLevel::dfault, "com.example.app", ""), at(0));
    analytics.ingest(id, line("d", OsLogLevel::info), at(0));
    analytics.ingest(id, line("e", OsLogLevel::error, "com.example.app", "network"), at(0));
    // Two pairs that join to the same key count together.
    analytics.ingest(id, line("f", OsLogLevel::info, "a:b", "c"), at(0));
    analytics.ingest(id, line("g", OsLogLevel::info, "a", "b:c"), at(0));

    const LogAnalytics::Snapshot s = analytics.snapshot(id);
    QCOMPARE(s.totalCount, 7);
    const QMap<OsLogLevel, qint64> levels{{OsLogLevel::debug, 1},
                                          {OsLogLevel::dfault, 1},
                                          {OsLogLevel::info, 3},
                                          {OsLogLevel::error, 1},
                                          {OsLogLevel::fault, 1}};
    QCOMPARE(s.countByOsLevel, levels);
    // Lines b and d have an empty subsystem and add nothing here; a, c and e give com.example.app
    // a count of 3.
    const QHash<QString, qint64> subsystems{{"com.example.app", 3}, {"a:b", 1}, {"a", 1}};
    QCOMPARE(s.countBySubsystem, subsystems);
    // The key is subsystem and category joined by a colon, or the category alone when the
    // subsystem is empty, as line b gives network. Lines c and d have no category and add nothing.
    // Lines f and g both join to a:b:c, hence 2.
    const QHash<QString, qint64> categories{{"com.example.app:network", 2}, {"network", 1}, {"a:b:c", 2}};
    QCOMPARE(s.countByCategory, categories);
    // Only error and fault lines are errors.
    QCOMPARE(s.rateTimeline, QList<LogAnalytics::RateBucket>({{t0, 7, 2}}));

    // Levels without lines are not in the map.
    analytics.ingest(QUuid(), line("x", OsLogLevel::info), at(0));
    QCOMPARE(analytics.snapshot(QUuid()).countByOsLevel, (QMap<OsLogLevel, qint64>{{OsLogLevel::info, 1}}));
}

void TestLogAnalytics::fingerprintGroupsKeepFirstSample()
{
    LogAnalytics analytics;
    const QUuid id = QUuid::createUuid();
    analytics.ingest(id, line("took 12345 ms", OsLogLevel::info, "sub", "cat"), at(0));
    analytics.ingest(id, line("took 99999 ms", OsLogLevel::error, "other", ""), at(1));
    analytics.ingest(id, line("something else"), at(2));
    const LogAnalytics::Snapshot s = analytics.snapshot(id);
    QCOMPARE(s.topFingerprints.size(), 2);
    // Both took lines mask to took * ms. The group keeps the first line's sample, subsystem and
    // category while its count rises to 2, and groups are listed by count, largest first.
    QCOMPARE(s.topFingerprints.first(), (LogAnalytics::FingerprintEntry{"took * ms", "took 12345 ms", "sub", "cat", 2}));
    QCOMPARE(s.topFingerprints.last(), (LogAnalytics::FingerprintEntry{"something else", "something else", "", "", 1}));
}

void TestLogAnalytics::fingerprintTableIsCutBack()
{
    LogAnalytics analytics;
    const QUuid id = QUuid::createUuid();
    const auto group = [](const QString &name) {
        LogAnalytics::Line l = line(name);
        l.fields.fingerprint = name; // distinct groups, whatever the masking does
        return l;
    };
    // 200 groups seen twice, then new groups seen once.
    for (int i = 0; i < 200; ++i) {
        analytics.ingest(id, group(QStringLiteral("frequent %1").arg(i)), at(0));
        analytics.ingest(id, group(QStringLiteral("frequent %1").arg(i)), at(0));
    }
    for (int i = 0; i < 50; ++i)
        analytics.ingest(id, group(QStringLiteral("rare %1").arg(i)), at(0));

    // 250 groups are kept as they are; the top list shows only 50.
    LogAnalytics::Snapshot s = analytics.snapshot(id);
    QCOMPARE(s.topFingerprints.size(), 50);
    // 200 × 2 + 50 = 450. The total is kept apart from the groups, so cuts never lower it.
    QCOMPARE(s.totalCount, 450);

    // The 251st group cuts the table to the 200 most frequent ones.
    analytics.ingest(id, group("rare 50"), at(0));
    // The cut kept only the 200 frequent groups at 2, since every rare group had 1, so these 50
    // come back as new groups at 1.
    for (int i = 0; i < 50; ++i)
        analytics.ingest(id, group(QStringLiteral("rare %1").arg(i)), at(0));
    s = analytics.snapshot(id);
    // The rare groups were dropped, so they start again at one each: the
    // frequent groups still lead.
    for (const auto &entry : s.topFingerprints) {
        QVERIFY2(entry.id.startsWith(u"frequent"), qPrintable(entry.id));
        // The top fifty are all frequent groups at 2, above every rare group at 1.
        QCOMPARE(entry.count, 2);
    }
    // Now 250 groups again: 200 frequent and 50 rare. One more cuts again.
    analytics.ingest(id, group("rare 51"), at(0));
    analytics.ingest(id, group("frequent 0"), at(0));
    s = analytics.snapshot(id);
    QCOMPARE(s.topFingerprints.first(), (LogAnalytics::FingerprintEntry{"frequent 0", "frequent 0", "", "", 3}));
    // 450 + 1 + 50 + 2 = 503 lines, counted whatever the cuts dropped.
    QCOMPARE(s.totalCount, 503);
}

void TestLogAnalytics::snapshotListsTopFifty()
{
    for (const int groups : {50, 60}) {
        LogAnalytics analytics;
        const QUuid id = QUuid::createUuid();
        // Group i gets i + 1 lines, so counts run from 1 to groups with no ties: the top group has
        // groups lines and the fiftieth has groups − 49, e.g. 60 and 11. The ! suffix keeps names
        // past the 26th letter distinct.
        for (int i = 0; i < groups; ++i) {
            for (int k = 0; k <= i; ++k)
                analytics.ingest(id, line(QStringLiteral("group %1").arg(QChar(u'A' + i % 26)) + QString(i / 26, u'!')),
                                 at(0));
        }
        const LogAnalytics::Snapshot s = analytics.snapshot(id);
        QCOMPARE(s.topFingerprints.size(), 50);
        QCOMPARE(s.topFingerprints.first().count, groups);
        QCOMPARE(s.topFingerprints.last().count, groups - 49);
        for (qsizetype i = 1; i < s.topFingerprints.size(); ++i)
            QVERIFY(s.topFingerprints[i - 1].count > s.topFingerprints[i].count);
    }

    // A service without statistics: an empty snapshot, and asking makes none.
    LogAnalytics analytics;
    const QUuid unknown = QUuid::createUuid();
    const LogAnalytics::Snapshot empty = analytics.snapshot(unknown);
    QCOMPARE(empty.totalCount, 0);
    QVERIFY(empty.countByOsLevel.isEmpty() && empty.countBySubsystem.isEmpty() && empty.countByCategory.isEmpty());
    QVERIFY(empty.topFingerprints.isEmpty() && empty.rateTimeline.isEmpty() && empty.silencedSubsystems.isEmpty());
    QVERIFY(!empty.firstSeen && !empty.lastSeen);
    QCOMPARE(empty.ratePerSecond(), 0.0);
    QVERIFY(analytics.silencedSubsystems(unknown).isEmpty());
    QVERIFY(!analytics.snapshot(unknown).firstSeen);
}

void TestLogAnalytics::bucketsShareTheirInterval()
{
    LogAnalytics analytics;
    const QUuid id = QUuid::createUuid();
    analytics.ingest(id, line("a"), at(0));
    analytics.ingest(id, line("b", OsLogLevel::fault), at(9.999));
    analytics.ingest(id, line("c", OsLogLevel::debug), at(10)); // next interval starts exactly here
    analytics.ingest(id, line("d", OsLogLevel::dfault), at(19));
    analytics.ingest(id, line("e", OsLogLevel::error), at(45)); // an interval without lines gets no bucket
    // a and b fall in [0, 10), with the fault as the one error; c (debug) and d (default) fill
    // [10, 20) with no errors; e alone opens the bucket at 40.
    const QList<LogAnalytics::RateBucket> expected{{at(0), 2, 1}, {at(10), 2, 0}, {at(40), 1, 1}};
    QCOMPARE(analytics.snapshot(id).rateTimeline, expected);
}

void TestLogAnalytics::bucketsExpireAfterFiveMinutes()
{
    LogAnalytics analytics;
    const QUuid id = QUuid::createUuid();
    // A bucket stays while its start is no more than 300 s before the time of the latest ingest.
    analytics.ingest(id, line("a"), at(0));
    analytics.ingest(id, line("b"), at(10));
    // A bucket that starts exactly 300 s before now stays.
    analytics.ingest(id, line("c"), at(300));
    QCOMPARE(analytics.snapshot(id).rateTimeline,
             (QList<LogAnalytics::RateBucket>{{at(0), 1, 0}, {at(10), 1, 0}, {at(300), 1, 0}}));
    // One millisecond later it goes.
    analytics.ingest(id, line("d"), at(300.001));
    // At 300.001 the bucket at 0 is just over 300 s old and goes; d joins the bucket at 300.
    QCOMPARE(analytics.snapshot(id).rateTimeline,
             (QList<LogAnalytics::RateBucket>{{at(10), 1, 0}, {at(300), 2, 0}}));
    // Buckets are dropped only while ingesting: a quiet service keeps them.
    QCOMPARE(analytics.snapshot(id).rateTimeline.size(), 2);
    // An empty batch prunes too.
    analytics.ingest(id, QList<LogAnalytics::Line>(), at(900));
    // At 900 the buckets at 10 and 300 are both over 300 s old, yet totalCount still holds all 4
    // lines.
    QVERIFY(analytics.snapshot(id).rateTimeline.isEmpty());
    QCOMPARE(analytics.snapshot(id).totalCount, 4);

    // Steady lines: at most 31 buckets, reached when now starts an interval.
    for (int s = 0; s <= 2000; s += 5)
        analytics.ingest(id, line("tick"), at(1000 + s));
    // Lines come every 5 s from 1000 to 3000 and end with now at 3000, a bucket start. The kept
    // starts run 2700, 2710, … 3000, which is 31 buckets.
    QCOMPARE(analytics.snapshot(id).rateTimeline.size(), 31);
}

void TestLogAnalytics::clockSetBackOpensEarlierBucket()
{
    LogAnalytics analytics;
    const QUuid id = QUuid::createUuid();
    analytics.ingest(id, line("a"), at(100));
    analytics.ingest(id, line("b"), at(50));
    analytics.ingest(id, line("c"), at(101));
    // A line whose interval differs from the last bucket's opens a new bucket at the end, even
    // when it is earlier. The line at 50 after 100 adds a bucket at 50, and 101 then adds a second
    // bucket at 100 instead of joining the first. The bucket at 100 is not pruned at 50, since it
    // is not 300 s older than that time.
    const QList<LogAnalytics::RateBucket> expected{{at(100), 1, 0}, {at(50), 1, 0}, {at(100), 1, 0}};
    QCOMPARE(analytics.snapshot(id).rateTimeline, expected);

    // Before 1970 intervals still start at the multiple of 10 below.
    LogAnalytics old;
    old.ingest(id, line("a"), QDateTime::fromMSecsSinceEpoch(-15'000, Qt::UTC));
    // −15 s goes down to −20 s, the multiple of 10 below, not toward zero to −10 s.
    QCOMPARE(old.snapshot(id).rateTimeline.first().timestamp, QDateTime::fromMSecsSinceEpoch(-20'000, Qt::UTC));
}

void TestLogAnalytics::ratePerSecond()
{
    LogAnalytics analytics;
    const QUuid id = QUuid::createUuid();
    for (int i = 0; i < 100; ++i)
        analytics.ingest(id, line("x"), at(i * 0.5));
    const LogAnalytics::Snapshot s = analytics.snapshot(id);
    // 100 lines arrive from 0 to 49.5 s, with first seen at 0, so at 50 the rate is 100 / 50 =
    // 2.0.
    QCOMPARE(s.ratePerSecond(at(50)), 2.0);
    // Within the first second the rate is the count itself.
    QCOMPARE(s.ratePerSecond(at(0.5)), 100.0);
    QCOMPARE(s.ratePerSecond(at(1)), 100.0);
    // A reading time less than a second after first seen, or even before it, gives the count.
    QCOMPARE(s.ratePerSecond(at(-5)), 100.0);
    // The reading clock is the real one by default.
    LogAnalytics live;
    live.ingest(id, line("x"));
    // Both ingest with no time and ratePerSecond with no time read the current clock, well within
    // a second of each other here, so the rate is the count 1.
    QCOMPARE(live.snapshot(id).ratePerSecond(), 1.0);
}

void TestLogAnalytics::silencing()
{
    LogAnalytics analytics;
    const QUuid id = QUuid::createUuid();
    // Toggling for a service without lines makes its record with zero counts.
    analytics.toggleSilenced("com.example.noisy", id);
    QCOMPARE(analytics.silencedSubsystems(id), QSet<QString>({"com.example.noisy"}));
    LogAnalytics::Snapshot s = analytics.snapshot(id);
    QCOMPARE(s.totalCount, 0);
    QVERIFY(!s.firstSeen);
    QCOMPARE(s.silencedSubsystems, QSet<QString>({"com.example.noisy"}));

    analytics.toggleSilenced("other", id);
    analytics.toggleSilenced("other", id);
    // Toggling adds a name that is absent and removes one that is present, so two toggles leave
    // the set as it was.
    QCOMPARE(analytics.silencedSubsystems(id), QSet<QString>({"com.example.noisy"}));

    // Silenced lines are still counted; the store decides what to keep.
    analytics.ingest(id, line("loud", OsLogLevel::info, "com.example.noisy"), at(0));
    s = analytics.snapshot(id);
    QCOMPARE(s.totalCount, 1);
    QCOMPARE(s.countBySubsystem.value("com.example.noisy"), 1);
    QCOMPARE(s.silencedSubsystems, QSet<QString>({"com.example.noisy"}));

    analytics.toggleSilenced("com.example.noisy", id);
    QVERIFY(analytics.silencedSubsystems(id).isEmpty());
    QVERIFY(analytics.silencedSubsystems(QUuid::createUuid()).isEmpty());
}

void TestLogAnalytics::servicesAreSeparate()
{
    LogAnalytics analytics;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    analytics.ingest(a, line("one", OsLogLevel::error, "s"), at(0));
    analytics.ingest(b, line("two"), at(20));
    analytics.toggleSilenced("s", a);
    QCOMPARE(analytics.snapshot(a).totalCount, 1);
    QCOMPARE(analytics.snapshot(b).totalCount, 1);
    QCOMPARE(analytics.snapshot(b).firstSeen, at(20));
    QVERIFY(analytics.snapshot(b).silencedSubsystems.isEmpty());
    // Each service has its own counts, times, buckets and silenced set; b's line at 20 does not
    // touch a's single bucket at 0.
    QCOMPARE(analytics.snapshot(a).rateTimeline, (QList<LogAnalytics::RateBucket>{{at(0), 1, 1}}));
}

void TestLogAnalytics::concurrentUseKeepsCounts()
{
    LogAnalytics analytics;
    const QUuid id = QUuid::createUuid();
    constexpr int perThread = 20000;
    const auto producer = [&](int thread) {
        const LogAnalytics::Line lines[] = {
            line(QStringLiteral("thread %1 request 12345").arg(thread), OsLogLevel::info, "net", "http"),
            line(QStringLiteral("thread %1 failed").arg(thread), OsLogLevel::error, "db"),
        };
        for (int i = 0; i < perThread; ++i) {
            // Both threads share one service and their times interleave, so a line may fall before
            // the last bucket and open another one; the checks below use sums over the buckets,
            // not their number or order.
            analytics.ingest(id, lines[i % 2], at(i / 1000.0));
            if (i % 1000 == 0) {
                // Each thread toggles its own name at i = 0, 1000, … 19000, twenty times in all,
                // and takes snapshots while the other thread is ingesting.
                analytics.toggleSilenced(QStringLiteral("t%1").arg(thread), id);
                (void)analytics.snapshot(id);
            }
        }
    };
    std::thread first(producer, 1);
    std::thread second(producer, 2);
    first.join();
    second.join();

    const LogAnalytics::Snapshot s = analytics.snapshot(id);
    QCOMPARE(s.totalCount, 2 * perThread);
    QCOMPARE(s.countByOsLevel.value(OsLogLevel::info), perThread);
    QCOMPARE(s.countByOsLevel.value(OsLogLevel::error), perThread);
    QCOMPARE(s.countBySubsystem.value("net"), perThread);
    QCOMPARE(s.countBySubsystem.value("db"), perThread);
    QCOMPARE(s.countByCategory.value("net:http"), perThread);
    qint64 grouped = 0;
    for (const auto &entry : s.topFingerprints)
        grouped += entry.count;
    // Four groups stay far below the table bound, so no cut drops any of them and their counts add
    // up to every line.
    QCOMPARE(grouped, 2 * perThread);
    QCOMPARE(s.topFingerprints.size(), 4);
    qint64 bucketed = 0;
    qint64 errors = 0;
    for (const auto &bucket : s.rateTimeline) {
        bucketed += bucket.total;
        errors += bucket.errors;
    }
    QCOMPARE(bucketed, 2 * perThread);
    QCOMPARE(errors, perThread);
    // Each thread toggled its own name 20 times: back to none.
    QVERIFY(s.silencedSubsystems.isEmpty());
}

ZORLA_TEST(TestLogAnalytics)
#include "tst_LogAnalytics.moc"
