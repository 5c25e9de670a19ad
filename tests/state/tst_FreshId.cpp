/*
 * Checks that FreshId::make never gives the same id twice, over half a million calls on one thread
 * and 400000 spread over eight threads running at once, and never gives the null uuid. It also
 * checks that each id is a random DCE uuid whose JsonCodec text is in capitals and parses back to
 * the same value.
 */
#include "common/TestMain.h"
#include "platform/FreshId.h"
#include "state/JsonCodec.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <thread>
#include <vector>

// Ids made without a system call each: they must still never repeat and
// read back from the files as the ids they were.
class TestFreshId : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void manyIdsNeverRepeat();
    void idsMadeOnSeveralThreadsAtOnceNeverRepeat();
    void idsAreRandomUuidsWrittenInCapitals();
};

void TestFreshId::manyIdsNeverRepeat()
{
    constexpr int count = 500000;
    QSet<QUuid> seen;
    seen.reserve(count);
    for (int i = 0; i < count; ++i)
        seen.insert(FreshId::make());
    QCOMPARE(seen.size(), count);
    QVERIFY(!seen.contains(QUuid()));
}

void TestFreshId::idsAreRandomUuidsWrittenInCapitals()
{
    // The pattern fixes the version digit at 4 and the variant digit to 8, 9, A or B, and it
    // allows no lower-case hex, so the text must be in capitals.
    static const QRegularExpression written(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    for (int i = 0; i < 1000; ++i) {
        const QUuid id = FreshId::make();
        QCOMPARE(id.version(), QUuid::Random);
        QCOMPARE(id.variant(), QUuid::DCE);
        const QString text = JsonCodec::uuidText(id);
        QVERIFY2(written.match(text).hasMatch(), qPrintable(text));
        QCOMPARE(JsonCodec::parseUuid(text), id);
    }
}

void TestFreshId::idsMadeOnSeveralThreadsAtOnceNeverRepeat()
{
    constexpr int threads = 8;
    constexpr int perThread = 50000;
    std::vector<std::vector<QUuid>> made(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // Each worker fills only its own vector, and the checks run after every join, so no list
        // is read while a thread still writes to it.
        workers.emplace_back([&list = made[size_t(t)]] {
            list.reserve(perThread);
            for (int i = 0; i < perThread; ++i)
                list.push_back(FreshId::make());
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    QSet<QUuid> seen;
    for (const std::vector<QUuid> &list : made)
        seen.unite(QSet<QUuid>(list.begin(), list.end()));
    QCOMPARE(seen.size(), threads * perThread);
}

ZORLA_TEST(TestFreshId)
#include "tst_FreshId.moc"
