#include "api/ConnectionTable.h"
#include "common/TestMain.h"

#include <QSet>
#include <QTest>

#include <array>

namespace {

// Stand-ins for connections: the table only keeps their addresses.
struct Peer {
    bool silent = true;
};

} // namespace

class TestConnectionTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void onlyConnectionsNotBegunAreAsked_data();
    void onlyConnectionsNotBegunAreAsked();
    void countsFollowAddsAndRemovals();
};

void TestConnectionTable::onlyConnectionsNotBegunAreAsked_data()
{
    // Eight connections, accepted in order 0…7; which have begun, which of
    // the rest are silent (bytes may wait in the kernel's buffer for the
    // others), whether a client of the local network asks, and which are on
    // the local network. What is found, and who was asked, oldest first.
    QTest::addColumn<QList<int>>("begun");
    QTest::addColumn<QList<int>>("notSilent");
    QTest::addColumn<QList<int>>("lan");
    QTest::addColumn<bool>("lanOnly");
    QTest::addColumn<int>("found");
    QTest::addColumn<QList<int>>("asked");

    const QList<int> all{0, 1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("every one busy with its request") << all << QList<int>{} << QList<int>{} << false << -1 << QList<int>{};
    QTest::newRow("the oldest silent, no further look") << QList<int>{} << QList<int>{} << QList<int>{} << false << 0
                                                         << QList<int>{0};
    QTest::newRow("begun ones are passed over unasked") << QList<int>{0, 1, 2, 4} << QList<int>{} << QList<int>{}
                                                         << false << 3 << QList<int>{3};
    QTest::newRow("bytes waiting in the kernel: the next one")
        << QList<int>{0, 1} << QList<int>{2, 3} << QList<int>{} << false << 4 << QList<int>{2, 3, 4};
    QTest::newRow("none silent") << QList<int>{0, 2, 4, 6} << QList<int>{1, 3, 5, 7} << QList<int>{} << false << -1
                                 << QList<int>{1, 3, 5, 7};
    QTest::newRow("the local network gives way only to its own")
        << QList<int>{0} << QList<int>{} << QList<int>{0, 5, 6} << true << 5 << QList<int>{5};
}

void TestConnectionTable::onlyConnectionsNotBegunAreAsked()
{
    QFETCH(QList<int>, begun);
    QFETCH(QList<int>, notSilent);
    QFETCH(QList<int>, lan);
    QFETCH(bool, lanOnly);
    QFETCH(int, found);
    QFETCH(QList<int>, asked);

    std::array<Peer, 8> peers;
    ConnectionTable<Peer> table;
    for (int i = 0; i < int(peers.size()); ++i) {
        peers[size_t(i)].silent = !notSilent.contains(i);
        table.add(&peers[size_t(i)], lan.contains(i), 100 + i);
    }
    for (int i : begun)
        table.markBegun(&peers[size_t(i)]);

    QList<int> seen;
    const auto [connection, entry] = table.oldestSilent(lanOnly, [&](const Peer *peer) {
        seen.append(int(peer - peers.data()));
        return peer->silent;
    });
    QCOMPARE(seen, asked);
    if (found < 0) {
        QVERIFY(!connection);
        QVERIFY(!entry);
        return;
    }
    QCOMPARE(connection, &peers[size_t(found)]);
    QCOMPARE(entry->acceptedAtMs, 100 + found);
    QCOMPARE(entry->serial, quint64(found + 1));
    QCOMPARE(entry->lan, lan.contains(found));
}

void TestConnectionTable::countsFollowAddsAndRemovals()
{
    std::array<Peer, 4> peers;
    ConnectionTable<Peer> table;
    table.add(&peers[0], false, 0);
    table.add(&peers[1], true, 0);
    table.add(&peers[2], true, 0);
    table.markBegun(&peers[1]);
    QCOMPARE(table.size(), 3);
    QCOMPARE(table.lanCount(), 2);
    QCOMPARE(table.waitingCount(), 2);

    // A begun connection and a silent one leave; one never added is no change.
    QVERIFY(table.remove(&peers[1]));
    QVERIFY(table.remove(&peers[0]));
    QVERIFY(!table.remove(&peers[3]));
    QVERIFY(!table.remove(&peers[0]));
    table.markBegun(&peers[3]);
    QCOMPARE(table.size(), 1);
    QCOMPARE(table.lanCount(), 1);
    QCOMPARE(table.waitingCount(), 1);
    QCOMPARE(table.oldestSilent(false, [](const Peer *) { return true; }).first, &peers[2]);

    // Serials keep growing after removals: the newest is never taken for the oldest.
    table.add(&peers[0], false, 0);
    QCOMPARE(table.oldestSilent(false, [](const Peer *) { return true; }).first, &peers[2]);
}

ZORLA_TEST(TestConnectionTable)
#include "tst_ConnectionTable.moc"
