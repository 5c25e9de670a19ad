#include "common/TestMain.h"
#include "state/FingerprintGroups.h"

#include <QHash>
#include <QTest>

#include <algorithm>
#include <random>

namespace {

struct Kept
{
    QString sample;
    QString subsystem;
    qint64 count = 0;
    bool operator==(const Kept &other) const = default;
};

QHash<QString, Kept> contents(const FingerprintGroups &groups)
{
    QHash<QString, Kept> all;
    groups.forEach([&all](const FingerprintGroups::Group &g) {
        QVERIFY2(!all.contains(g.fingerprint), qPrintable(g.fingerprint));
        all.insert(g.fingerprint, Kept{g.sample, g.subsystem, g.count});
    });
    return all;
}

} // namespace

class TestFingerprintGroups : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void followsAPlainTable_data();
    void followsAPlainTable();
};

// Random streams against a plain table that counts the same lines: after
// each line the groups must be the table's, and after a cut the 200 that
// stay must be among the largest (which of equal ones is free), with their
// counts and first samples; the table then goes on from what was kept.
void TestFingerprintGroups::followsAPlainTable_data()
{
    QTest::addColumn<int>("kinds");
    QTest::addColumn<bool>("skewed");
    QTest::addColumn<unsigned>("seed");
    // By view: the fingerprint is copied into a new group, in the memory a
    // group cut before left, whatever length that one had.
    QTest::addColumn<bool>("byView");
    for (const bool byView : {false, true}) {
        const char *how = byView ? "by view" : "by value";
        QTest::addRow("few kinds, never cut, %s", how) << 240 << false << 1u << byView;
        QTest::addRow("many kinds in turn, %s", how) << 977 << false << 2u << byView;
        QTest::addRow("many kinds, some frequent, %s", how) << 3000 << true << 3u << byView;
        QTest::addRow("just over the bound, %s", how) << 260 << true << 4u << byView;
    }
}

void TestFingerprintGroups::followsAPlainTable()
{
    QFETCH(int, kinds);
    QFETCH(bool, skewed);
    QFETCH(unsigned, seed);
    QFETCH(bool, byView);
    std::mt19937 rng(seed);
    // Skewed: a kind's chance falls with its number, so counts differ and
    // some groups stay for good while the rest come and go.
    std::discrete_distribution<int> pick = [&] {
        std::vector<double> weights(size_t(kinds), 1.0);
        if (skewed)
            for (int k = 0; k < kinds; ++k)
                weights[size_t(k)] = 1.0 / (1.0 + k);
        return std::discrete_distribution<int>(weights.begin(), weights.end());
    }();

    FingerprintGroups groups;
    QHash<QString, Kept> expected;
    int cuts = 0;
    for (int line = 0; line < 12000; ++line) {
        const int kind = skewed ? pick(rng) : line % kinds;
        // Of many lengths, so that a group's memory may be too short or too
        // long for the next one's.
        const QString fingerprint = QStringLiteral("message kind %1%2").arg(kind).arg(QString(kind % 11 * 5, u'+'));
        const QString sample = QStringLiteral("message kind %1, line %2").arg(kind).arg(line);
        const QString subsystem = QStringLiteral("sub%1").arg(kind % 7);
        if (byView)
            groups.add(QStringView(fingerprint), sample, subsystem, QString());
        else
            groups.add(fingerprint, sample, subsystem, QString());

        auto it = expected.find(fingerprint);
        if (it != expected.end())
            ++it->count;
        else
            expected.insert(fingerprint, Kept{sample, subsystem, 1});

        const QHash<QString, Kept> got = contents(groups);
        QCOMPARE(groups.size(), got.size());
        if (expected.size() <= FingerprintGroups::maxGroups) {
            QCOMPARE(got, expected);
            continue;
        }
        ++cuts;
        QCOMPARE(got.size(), FingerprintGroups::keptGroups);
        qint64 smallestKept = std::numeric_limits<qint64>::max();
        for (auto g = got.cbegin(); g != got.cend(); ++g) {
            QCOMPARE(expected.value(g.key()), g.value());
            smallestKept = std::min(smallestKept, g->count);
        }
        for (auto e = expected.cbegin(); e != expected.cend(); ++e) {
            if (!got.contains(e.key()))
                QVERIFY2(e->count <= smallestKept, qPrintable(e.key()));
        }
        expected = got;
    }
    QCOMPARE(cuts > 0, kinds > FingerprintGroups::maxGroups);
}

ZORLA_TEST(TestFingerprintGroups)
#include "tst_FingerprintGroups.moc"
