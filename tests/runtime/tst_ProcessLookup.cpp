#include "common/TestMain.h"
#include "runtime/ProcessAttachService.h"
#include "runtime/RuntimeFixtures.h"

#include <QTest>

using namespace RuntimeFixtures;

class TestProcessLookup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void systemNames_data();
    void systemNames();
    void listingParsing();
    void portFromNameLine_data();
    void portFromNameLine();
    void commandsAndPortsOfManyProcesses();
    void pickerOrder();
    void lookupOfRealProcesses();
};

void TestProcessLookup::systemNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("system");
    QTest::newRow("shell path") << "/bin/zsh" << true;
    QTest::newRow("bash") << "bash" << true;
    QTest::newRow("other case") << "LaunchD" << true;
    QTest::newRow("login shell with hyphen") << "-zsh" << false;
    QTest::newRow("same ending without slash") << "mybash" << false;
    QTest::newRow("desktop service") << "gnome-shell" << true;
    QTest::newRow("compositor prefix") << "kwin_wayland" << true;
    QTest::newRow("systemd helper") << "/usr/lib/systemd/systemd-logind" << true;
    QTest::newRow("Xwayland") << "Xwayland" << true;
    QTest::newRow("dev server") << "node" << false;
}

void TestProcessLookup::systemNames()
{
    QFETCH(QString, name);
    QFETCH(bool, system);
    QCOMPARE(ProcessAttachService::isSystemProcess(name), system);
}

void TestProcessLookup::listingParsing()
{
    const QString output = QStringLiteral("    PID COMMAND\n"
                                          "      1 systemd\n"
                                          "   4242 node\n"
                                          "   4243 Google Chrome Helper\n"
                                          "   4242 node again\n"
                                          "  nopid x\n"
                                          "  77\n"
                                          "\n");
    const auto rows = ProcessAttachService::parseListing(output);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0), (QPair<qint32, QString>{4242, "node"}));
    QCOMPARE(rows.at(1), (QPair<qint32, QString>{4243, "Google Chrome Helper"}));
}

void TestProcessLookup::portFromNameLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<qint64>("port");
    QTest::newRow("all addresses") << "n*:3000" << qint64(3000);
    QTest::newRow("ipv6 loopback") << "n[::1]:5173" << qint64(5173);
    QTest::newRow("no colon") << "nfoo" << qint64(-1);
    QTest::newRow("no number") << "n*:http" << qint64(-1);
}

void TestProcessLookup::portFromNameLine()
{
    QFETCH(QString, line);
    QFETCH(qint64, port);
    QCOMPARE(ProcessAttachService::portFromNameLine(line).value_or(-1), port);
}

void TestProcessLookup::commandsAndPortsOfManyProcesses()
{
    // ps -o pid=,args= pads the pid; the command line keeps its blanks.
    const QHash<qint32, QString> commands = ProcessAttachService::parseCommands(
        QStringLiteral("   17 /usr/bin/node  server.js --port 3000\n"
                       "12345 python3 -m http.server\n"
                       "   18\n"
                       "  x y\n\n"));
    QCOMPARE(commands.size(), 3);
    QCOMPARE(commands.value(17), QStringLiteral("/usr/bin/node  server.js --port 3000"));
    QCOMPARE(commands.value(12345), QStringLiteral("python3 -m http.server"));
    QCOMPARE(commands.value(18, QStringLiteral("none")), QString());

    // lsof -Fpn: a p line per process, then f and n lines; the first name
    // line of a process counts.
    const QHash<qint32, qint64> ports = ProcessAttachService::parseListeningPorts(
        QStringLiteral("p17\nf21\nn*:3000\nf22\nn[::1]:3001\n"
                       "p12345\nf3\nn127.0.0.1:8000\n"
                       "p40\nf5\nn*:http\nf6\nn*:9000\n"
                       "nstray:1\n"));
    QCOMPARE(ports.size(), 2);
    QCOMPARE(ports.value(17), qint64(3000));
    QCOMPARE(ports.value(12345), qint64(8000));
    QVERIFY(!ports.contains(40));
}

void TestProcessLookup::pickerOrder()
{
    QList<AttachedProcess> list(4);
    list[0].name = "zeta";
    list[1].name = "Beta";
    list[1].port = 80;
    list[2].name = "alpha";
    list[3].name = "api";
    list[3].port = 3000;
    ProcessAttachService::sortForPicker(list);
    QStringList names;
    for (const AttachedProcess &p : list)
        names.append(p.name);
    QCOMPARE(names, (QStringList{"api", "Beta", "alpha", "zeta"}));
}

namespace {

// The answer of an asynchronous lookup; the call itself never answers.
template <typename Answer, typename Call>
std::optional<Answer> awaitAnswer(Call call)
{
    QObject context;
    std::optional<Answer> answer;
    call(&context, [&answer](const Answer &a) { answer = a; });
    if (answer)
        return std::nullopt; // answered inside the call: it blocked
    return QTest::qWaitFor([&] { return answer.has_value(); }, 30000) ? answer : std::nullopt;
}

// True when the lookup answered (after the call returned); the record in `found`.
bool lookup(qint32 pid, std::optional<AttachedProcess> *found)
{
    const auto answer = awaitAnswer<std::optional<AttachedProcess>>([pid](QObject *context, auto done) {
        ProcessAttachService::lookupProcess(pid, context, done);
    });
    *found = answer.value_or(std::nullopt);
    return answer.has_value();
}

} // namespace

void TestProcessLookup::lookupOfRealProcesses()
{
    std::optional<AttachedProcess> found;
    QVERIFY(lookup(0, &found));
    QVERIFY(!found);
    QVERIFY(lookup(1, &found));
    QVERIFY(!found);
    const quint16 port = freePort();
    auto listener = startHelper({QStringLiteral("listen:%1").arg(port), QStringLiteral("hold")});
    auto quiet = startHelper({QStringLiteral("hold")});
    PortScannerService scanner;
    QVERIFY(waitForListener(scanner, port));

    QVERIFY(lookup(listener->pid(), &found));
    QVERIFY(found);
    QCOMPARE(found->pid, listener->pid());
    QCOMPARE(found->port, std::optional<qint64>(port));
    QVERIFY(found->command.contains(QStringLiteral("listen:%1").arg(port)));
    std::optional<AttachedProcess> again;
    QVERIFY(lookup(listener->pid(), &again));
    QVERIFY(again && again->id != found->id);
    QVERIFY(lookup(quiet->pid(), &found));
    QVERIFY(found && !found->port);

    const auto listed = awaitAnswer<QList<AttachedProcess>>([](QObject *context, auto done) {
        ProcessAttachService::listUserProcesses(context, done);
    });
    QVERIFY(listed);
    const QList<AttachedProcess> all = *listed;
    const auto at = [&](qint32 pid) {
        return std::find_if(all.cbegin(), all.cend(), [pid](const AttachedProcess &p) { return p.pid == pid; }) - all.cbegin();
    };
    QVERIFY(at(listener->pid()) < at(quiet->pid()));
    QVERIFY(at(quiet->pid()) < all.size());
    QCOMPARE(at(1), all.size());
    // Every listed process has its own command line and port, not a neighbour's.
    QCOMPARE(all.at(at(listener->pid())).port, std::optional<qint64>(port));
    QVERIFY(all.at(at(listener->pid())).command.contains(QStringLiteral("listen:%1").arg(port)));
    QVERIFY(all.at(at(quiet->pid())).command.contains(QStringLiteral("hold")));
    QVERIFY(!all.at(at(quiet->pid())).command.contains(QStringLiteral("listen:")));

    const qint32 gone = quiet->pid();
    endChild(quiet.get());
    QVERIFY(lookup(gone, &found));
    QVERIFY(!found);
    endChild(listener.get());
}

ZORLA_TEST(TestProcessLookup)
#include "tst_ProcessLookup.moc"
