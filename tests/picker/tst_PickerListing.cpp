/*
 * Checks PickerListing's pure functions on fixed data: parsePid on typed text, filtered on a text
 * filter, and displayName on process names. It also checks managedPids, unmanaged and ofTab on
 * service state, filter rules and tabs. Processes come from the scanned helper, so each has a
 * fresh id, the given pid, name and command, and an optional port.
 */
#include "common/TestMain.h"
#include "picker/PickerFixtures.h"
#include "picker/PickerListing.h"
#include "state/ProcessFilterMatcher.h"

#include <QTest>

// What the picker lists: the parse of a typed process id, the text filter,
// the shown names and the tabs' processes.
class TestPickerListing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parsePid_data();
    void parsePid();
    void textFilter_data();
    void textFilter();
    void displayName_data();
    void displayName();
    void tabsAndServices();
};

void TestPickerListing::parsePid_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pid"); // 0: no process id

    QTest::newRow("plain") << "4242" << 4242;
    QTest::newRow("one") << "1" << 1;
    // Spaces and tabs around the digits are trimmed; a leading newline, further down, is not
    // trimmed and gives no id.
    QTest::newRow("blanks around") << "  77 " << 77;
    QTest::newRow("tabs around") << "\t77\t" << 77;
    // One plus sign and leading zeros are allowed.
    QTest::newRow("plus sign") << "+15" << 15;
    QTest::newRow("leading zeros") << "0012" << 12;
    // The id must fit a positive 32-bit integer: 2147483647 passes, and one more is rejected
    // rather than wrapped.
    QTest::newRow("largest") << "2147483647" << 2147483647;
    QTest::newRow("beyond 32 bits") << "2147483648" << 0;
    QTest::newRow("far beyond") << "99999999999999999999" << 0;
    // Zero and negative numbers are not process ids.
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("negative") << "-5" << 0;
    QTest::newRow("smallest") << "-2147483648" << 0;
    QTest::newRow("lone plus") << "+" << 0;
    QTest::newRow("lone minus") << "-" << 0;
    QTest::newRow("two signs") << "+-3" << 0;
    QTest::newRow("digits then letter") << "12a" << 0;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("blank inside") << "1 2" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("blanks only") << "   " << 0;
    QTest::newRow("newline around") << "\n5" << 0;
    // Only ASCII digits count; Arabic-Indic and full-width digits give no id.
    QTest::newRow("other digits") << QString::fromUtf8("\u0663") << 0;
    QTest::newRow("full-width digits") << QString::fromUtf8("\uFF11\uFF12") << 0;
}

void TestPickerListing::parsePid()
{
    QFETCH(QString, text);
    QFETCH(int, pid);
    // An expected 0 maps to nullopt, which works because no row expects 0 as a real id.
    QCOMPARE(PickerListing::parsePid(text), pid ? std::optional<qint32>(pid) : std::nullopt);
}

void TestPickerListing::textFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QList<int>>("pids");

    // An empty filter keeps every process in scan order.
    QTest::newRow("empty keeps all") << "" << QList<int>{121, 232, 343};
    // No name, command or pid of 232 and 343 contains 0, yet both are kept while 121, with port
    // 5173, is dropped: a 0 filter matches the processes without a port.
    QTest::newRow("zero: no port") << "0" << QList<int>{232, 343};
    // Matching ignores case, on the name as well as the command.
    QTest::newRow("name, any case") << "NODE" << QList<int>{121};
    QTest::newRow("command, any case") << "VITE" << QList<int>{121};
    // Port and pid match as substrings: 517 within 5173, and 34 within 343.
    QTest::newRow("port") << "517" << QList<int>{121};
    QTest::newRow("pid") << "34" << QList<int>{343};
    QTest::newRow("no match") << "nothing-like-it" << QList<int>{};
}

void TestPickerListing::textFilter()
{
    QFETCH(QString, filter);
    QFETCH(QList<int>, pids);
    const QList<AttachedProcess> processes{
        scanned(121, QStringLiteral("/usr/bin/node"), QStringLiteral("node ./node_modules/.bin/vite"), 5173),
        scanned(232, QStringLiteral("sleep"), QStringLiteral("sleep 99")),
        scanned(343, QStringLiteral("python3"), QStringLiteral("python3 worker.py")),
    };
    QList<int> kept;
    for (const AttachedProcess &p : PickerListing::filtered(processes, filter))
        kept.append(p.pid);
    QCOMPARE(kept, pids);
}

void TestPickerListing::displayName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("shown");

    // The shown name is the part after the last slash.
    QTest::newRow("path") << "/usr/bin/node" << "node server.js" << "node";
    QTest::newRow("no slash") << "sleep" << "sleep 5" << "sleep";
    QTest::newRow("build folder")
        << "/home/u/Library/Developer/Xcode/DerivedData/Shop-abcd/Build/Products/Debug/Shop.app/Contents/MacOS/Shop"
        << "/home/u/Library/Developer/Xcode/DerivedData/Shop-abcd/Build/Products/Debug/Shop.app/Contents/MacOS/Shop"
        << "Shop";
    // A name ending in a slash leaves nothing after it, so the shown name is empty.
    QTest::newRow("trailing slash") << "tool/" << "tool/" << "";
}

void TestPickerListing::displayName()
{
    QFETCH(QString, name);
    QFETCH(QString, command);
    QFETCH(QString, shown);
    QCOMPARE(PickerListing::displayName(scanned(7, name, command)), shown);
}

void TestPickerListing::tabsAndServices()
{
    DazivState state;
    ServiceConfig config;
    config.id = QUuid::createUuid();
    config.name = QStringLiteral("api");
    ServiceConfig stopped = config;
    stopped.id = QUuid::createUuid();
    // noPid is never given a run state, so it adds no pid to the managed set.
    ServiceConfig noPid = config;
    noPid.id = QUuid::createUuid();
    state.config().loadServices({config, stopped, noPid});
    state.runs().setRunState(config.id, ServiceRunState::running, 202);
    // Both a running and a stopping service count as managed.
    state.runs().setRunState(stopped.id, ServiceRunState::stopping, 303);
    const QSet<qint32> managed = PickerListing::managedPids(state.runs().services());
    QCOMPARE(managed, (QSet<qint32>{202, 303}));

    const QList<AttachedProcess> processes{
        scanned(101, QStringLiteral("node"), QStringLiteral("node /work/web/server.js")),
        scanned(202, QStringLiteral("node"), QStringLiteral("node /work/api/server.js")),
        scanned(303, QStringLiteral("ruby"), QStringLiteral("ruby /work/api/worker.rb")),
        scanned(404, QStringLiteral("ruby"), QStringLiteral("ruby /work/web/jobs.rb")),
    };
    // unmanaged keeps the scan order of the processes left over.
    const QList<AttachedProcess> unmanaged = PickerListing::unmanaged(processes, managed);
    QCOMPARE(unmanaged.size(), 2);
    QCOMPARE(unmanaged.at(0).pid, 101);
    QCOMPARE(unmanaged.at(1).pid, 404);

    // The rule's uppercase path still matches the lowercase commands, so pathContains ignores
    // case.
    const ProcessFilterRule web = filterRule(QStringLiteral("web"), ProcessFilterRule::FilterType::pathContains,
                                             QStringLiteral("/WORK/WEB"), 1);
    const ProcessFilterRule broken = filterRule(QStringLiteral("broken"), ProcessFilterRule::FilterType::regex,
                                                QStringLiteral("(unclosed"), 2);
    const ProcessFilterRule builds = filterRule(QStringLiteral("builds"), ProcessFilterRule::FilterType::derivedData, {}, 3);
    const QList<ProcessFilterRule> rules{web, broken, builds};
    ProcessFilterMatcher matcher;
    QCOMPARE(PickerListing::ofTab(unmanaged, PickerTab::all(), rules, matcher).size(), 2);
    QCOMPARE(PickerListing::ofTab(unmanaged, PickerTab::rule(web.id), rules, matcher).size(), 2);
    // A regex that does not compile matches nothing rather than everything.
    QCOMPARE(PickerListing::ofTab(unmanaged, PickerTab::rule(broken.id), rules, matcher).size(), 0);
    // A rule deleted while its tab is selected: every process.
    QCOMPARE(PickerListing::ofTab(unmanaged, PickerTab::rule(QUuid::createUuid()), rules, matcher).size(), 2);
    // The PID tab lists no processes.
    QCOMPARE(PickerListing::ofTab(unmanaged, PickerTab::pid(), rules, matcher).size(), 0);
    // Only a rule tab whose rule has the derivedData type counts.
    QVERIFY(PickerListing::isDerivedDataRule(PickerTab::rule(builds.id), rules));
    QVERIFY(!PickerListing::isDerivedDataRule(PickerTab::rule(web.id), rules));
    QVERIFY(!PickerListing::isDerivedDataRule(PickerTab::all(), rules));

    QVERIFY(PickerTab::rule(web.id) == PickerTab::rule(web.id));
    QVERIFY(!(PickerTab::rule(web.id) == PickerTab::rule(broken.id)));
    QVERIFY(!(PickerTab::all() == PickerTab::pid()));
    // Equal rule tabs must also hash equally, as QHash and QSet need.
    QCOMPARE(qHash(PickerTab::rule(web.id)), qHash(PickerTab::rule(web.id)));
}

ZORLA_TEST(TestPickerListing)
#include "tst_PickerListing.moc"
