/*
 * Checks that LogStore::appendLogEntries, given many entries at once, leaves the same stored
 * messages, sequence numbers and per-service counts as passing the same entries one by one to
 * appendLogEntry. One test fixes the order of signals for a single batch where some lines carry a
 * silenced subsystem. Another feeds large inputs in slices and compares the result with a store
 * filled line by line, counting trims as shrinkages seen on logEntriesChanged. The last appends
 * from inside a logEntriesAppended handler. BatchFollower records every logEntriesAppended
 * announcement, so the tests can check that numbering runs 1, 2, 3 without gaps or repeats.
 */
#include "common/LogEntries.h"
#include "common/TestMain.h"
#include "state/DazivState.h"
#include "state/LogAnalytics.h"
#include "state/LogEntry.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Lists the sequence number of each stored entry by index, so that two stores can be compared on
// numbering as well as on text.
QList<quint64> sequencesOf(const LogStore &logs)
{
    QList<quint64> sequences;
    for (qsizetype i = 0; i < logs.logEntries().size(); ++i)
        sequences << logs.logSequenceAt(i);
    return sequences;
}

// Every entry the store announces, by the batch signal, with its number.
struct BatchFollower {
    QStringList messages;
    // The sequence of each announced entry is the batch's first number plus its offset k; a batch
    // of three starting at 5 adds 5, 6 and 7.
    QList<quint64> sequences;
    // Counts logEntriesAppended emissions, not entries.
    int batches = 0;

    explicit BatchFollower(LogStore &logs)
    {
        // The store is the connection's context object, so the lambda is dropped with the store;
        // because the lambda captures this, the follower must outlive every emission it can
        // receive.
        QObject::connect(&logs, &LogStore::logEntriesAppended, &logs,
                         [this](const QList<LogEntry> &entries, quint64 first) {
                             ++batches;
                             for (qsizetype k = 0; k < entries.size(); ++k) {
                                 messages << entries.at(k).message;
                                 sequences << first + quint64(k);
                             }
                         });
    }
};

} // namespace

// Lines of one read go into the store together: announced once, numbered in
// order, bounded exactly as if they had come one by one.
class TestLogStoreBatches : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void oneBatchOneAnnouncement_data();
    void oneBatchOneAnnouncement();
    void boundsAsOneByOne_data();
    void boundsAsOneByOne();
    void observerAppendingDuringBatch();
};

void TestLogStoreBatches::oneBatchOneAnnouncement_data()
{
    QTest::addColumn<QList<int>>("silenced"); // positions in a batch of six
    QTest::newRow("none silenced") << QList<int>{};
    QTest::newRow("first silenced") << QList<int>{0};
    QTest::newRow("middle silenced") << QList<int>{2, 3};
    QTest::newRow("last silenced") << QList<int>{5};
    // With every line silenced, nothing is stored or announced, yet the analytics revision signal
    // still fires once.
    QTest::newRow("all silenced") << QList<int>{0, 1, 2, 3, 4, 5};
}

void TestLogStoreBatches::oneBatchOneAnnouncement()
{
    QFETCH(QList<int>, silenced);
    DazivState state;
    LogStore &logs = state.logs();
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    // This entry takes sequence 1, so the first stored line of the batch is numbered 2.
    logs.appendLogEntry(makeEntry(a, QStringLiteral("before")));
    // Silencing "noisy" for both services keeps batch lines with that subsystem out of storage,
    // while analytics still counts them.
    logs.logAnalytics().toggleSilenced(QStringLiteral("noisy"), a);
    logs.logAnalytics().toggleSilenced(QStringLiteral("noisy"), b);

    QList<LogEntry> batch;
    QStringList expected;
    for (int i = 0; i < 6; ++i) {
        LogEntry entry = makeEntry(i % 3 == 2 ? b : a, QStringLiteral("line %1").arg(i));
        if (silenced.contains(i))
            entry.subsystem = QStringLiteral("noisy");
        else
            expected << entry.message;
        batch << entry;
    }

    QStringList order;
    connect(&logs, &LogStore::analyticsRevisionChanged, this, [&] { order << QStringLiteral("revision"); });
    connect(&logs, &LogStore::logEntriesChanged, this, [&] { order << QStringLiteral("entries"); });
    QStringList oneByOne;
    connect(&logs, &LogStore::logEntryAppended, this, [&](const LogEntry &entry, quint64 sequence) {
        oneByOne << entry.message;
        order << QStringLiteral("appended %1").arg(sequence);
    });
    QList<LogEntry> announced;
    quint64 firstAnnounced = 0;
    connect(&logs, &LogStore::logEntriesAppended, this, [&](const QList<LogEntry> &entries, quint64 first) {
        // Readable through the getters while announced.
        QCOMPARE(logs.logEntries().mid(logs.logEntries().size() - entries.size()), entries);
        // If first is 2 and four entries are announced, the last sequence must already be 5.
        QCOMPARE(logs.lastLogSequence(), first + quint64(entries.size()) - 1);
        announced = entries;
        firstAnnounced = first;
        order << QStringLiteral("batch %1+%2").arg(first).arg(entries.size());
    });
    logs.appendLogEntries(batch);

    // The revision signal comes first, then one logEntriesChanged, then one logEntryAppended per
    // kept line numbered 2, 3 and so on, and finally the single batch signal; when every line is
    // silenced, only the revision signal fires.
    QStringList expectedOrder{QStringLiteral("revision")};
    if (!expected.isEmpty()) {
        expectedOrder << QStringLiteral("entries");
        for (qsizetype k = 0; k < expected.size(); ++k)
            expectedOrder << QStringLiteral("appended %1").arg(2 + k);
        expectedOrder << QStringLiteral("batch 2+%1").arg(expected.size());
    }
    QCOMPARE(order, expectedOrder);
    QCOMPARE(messagesOf(announced), expected);
    QCOMPARE(oneByOne, expected);
    // firstAnnounced keeps its initial 0 when no batch is announced.
    QCOMPARE(firstAnnounced, quint64(expected.isEmpty() ? 0 : 2));
    QCOMPARE(messagesOf(logs.logEntries()), QStringList{QStringLiteral("before")} + expected);
    QCOMPARE(logs.lastLogSequence(), quint64(1 + expected.size()));
    // Silenced lines are counted all the same, each under its service.
    QCOMPARE(logs.logAnalytics().snapshot(a).totalCount, qint64(1 + 4));
    QCOMPARE(logs.logAnalytics().snapshot(b).totalCount, qint64(2));
    QCOMPARE(logs.analyticsRevision(), quint64(2));
}

void TestLogStoreBatches::boundsAsOneByOne_data()
{
    QTest::addColumn<int>("services");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<int>("batchSize");
    // Each row sets how many services share the lines, how many lines there are, their length and
    // the slice size, sized so the store must trim by per-service count, by total or by bytes.
    QTest::newRow("one service over its count") << 1 << 6000 << 10 << 2500;
    QTest::newRow("six services over the total") << 6 << 25000 << 10 << 9000;
    QTest::newRow("long lines over the bytes") << 1 << 300 << 40000 << 256;
    // Slices of one line each still go through appendLogEntries, one call per line.
    QTest::newRow("batches of one") << 3 << 7000 << 10 << 1;
}

void TestLogStoreBatches::boundsAsOneByOne()
{
    QFETCH(int, services);
    QFETCH(int, lines);
    QFETCH(int, lineLength);
    QFETCH(int, batchSize);
    QList<QUuid> ids;
    for (int i = 0; i < services; ++i)
        ids << QUuid::createUuid();
    QList<LogEntry> all;
    for (int i = 0; i < lines; ++i) {
        // Mostly the first service, so that both kinds of trim happen.
        const QUuid &id = ids.at(i % 5 == 0 ? i % services : 0);
        // Each message starts with its index and is padded with dots to lineLength, so messages
        // are distinct and their size is controlled.
        all << makeEntry(id, QString::number(i).leftJustified(lineLength, u'.'));
    }

    // This reference store gets one appendLogEntry call per line.
    DazivState single;
    for (const LogEntry &entry : std::as_const(all))
        single.logs().appendLogEntry(entry);

    DazivState batched;
    BatchFollower follower(batched.logs());
    int trims = 0;
    qsizetype lastSize = 0;
    // A trim is counted whenever the store is seen smaller than after the previous change; growth
    // alone counts nothing.
    connect(&batched.logs(), &LogStore::logEntriesChanged, this, [&] {
        if (batched.logs().logEntries().size() < lastSize)
            ++trims;
        lastSize = batched.logs().logEntries().size();
    });
    // mid returns a shorter tail, so 6000 lines in slices of 2500 become 2500, 2500 and 1000.
    for (qsizetype from = 0; from < all.size(); from += batchSize)
        batched.logs().appendLogEntries(all.mid(from, batchSize));

    // Without a trim, the comparisons below would not exercise the bounds at all.
    QVERIFY(trims > 0);
    QCOMPARE(messagesOf(batched.logs().logEntries()), messagesOf(single.logs().logEntries()));
    QCOMPARE(sequencesOf(batched.logs()), sequencesOf(single.logs()));
    // Every line announced once, in order, numbered one after another.
    QCOMPARE(follower.messages, messagesOf(all));
    // The test expects numbering in a fresh store to start at 1 and rise by one per announced
    // line.
    for (qsizetype k = 0; k < follower.sequences.size(); ++k)
        QCOMPARE(follower.sequences.at(k), quint64(k + 1));
    // A batch is announced in as many pieces as trims cut it into, not per line.
    QVERIFY2(follower.batches <= (lines + batchSize - 1) / batchSize + trims,
             qPrintable(QStringLiteral("%1 announcements, %2 trims").arg(follower.batches).arg(trims)));
    // Per-service totals must match as well, so trimming inside a batch does not change what
    // analytics counted.
    for (const QUuid &id : std::as_const(ids))
        QCOMPARE(batched.logs().logAnalytics().snapshot(id).totalCount,
                 single.logs().logAnalytics().snapshot(id).totalCount);
}

void TestLogStoreBatches::observerAppendingDuringBatch()
{
    // An observer that logs about what it saw (the rule engine does) gets
    // its entry numbered after the batch; nothing is lost or repeated.
    DazivState state;
    LogStore &logs = state.logs();
    const QUuid busy = QUuid::createUuid();
    const QUuid echo = QUuid::createUuid();
    BatchFollower follower(logs);
    // Only batches whose first entry is from busy are echoed, so the echo's own announcement,
    // which comes from echo, does not trigger another append.
    connect(&logs, &LogStore::logEntriesAppended, this, [&](const QList<LogEntry> &entries, quint64) {
        if (entries.constFirst().serviceId == busy)
            logs.appendLogEntry(makeEntry(echo, QStringLiteral("echo of ") + entries.constLast().message));
    });
    QList<LogEntry> batch;
    for (int i = 0; i < 2600; ++i)
        batch << makeEntry(busy, QString::number(i));
    logs.appendLogEntries(batch);

    // The service's trims (at 2001 lines, then 501 lines later) cut the
    // batch in three announcements, each echoed.
    QCOMPARE(follower.batches, 6);
    QCOMPARE(follower.messages.at(2001), QStringLiteral("echo of 2000"));
    QCOMPARE(follower.messages.at(2001 + 501 + 1), QStringLiteral("echo of 2501"));
    QCOMPARE(follower.messages.last(), QStringLiteral("echo of 2599"));
    // 2600 batch lines plus three echoes.
    QCOMPARE(follower.messages.size(), 2603);
    for (qsizetype k = 0; k < follower.sequences.size(); ++k)
        QCOMPARE(follower.sequences.at(k), quint64(k + 1));
    QCOMPARE(logs.lastLogSequence(), quint64(2603));
    QCOMPARE(logs.logEntries().last().message, QStringLiteral("echo of 2599"));
    // After the trims, the busy service holds no more entries than the per-service limit.
    QVERIFY(std::count_if(logs.logEntries().cbegin(), logs.logEntries().cend(),
                          [&](const LogEntry &entry) { return entry.serviceId == busy; })
            <= LogStore::maxEntriesPerService);
}

ZORLA_TEST(TestLogStoreBatches)
#include "tst_LogStoreBatches.moc"
