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

void TestProcessLookup::lookupOfRealProcesses()
{
    QVERIFY(!ProcessAttachService::lookupProcess(0));
    QVERIFY(!ProcessAttachService::lookupProcess(1));
    const quint16 port = freePort();
    auto listener = startHelper({QStringLiteral("listen:%1").arg(port), QStringLiteral("hold")});
    auto quiet = startHelper({QStringLiteral("hold")});
    PortScannerService scanner;
    QVERIFY(waitForListener(scanner, port));

    std::optional<AttachedProcess> found;
    QObject context;
    bool answered = false;
    ProcessAttachService::lookupProcess(listener->pid(), &context, [&](const std::optional<AttachedProcess> &p) {
        found = p;
        answered = true;
    });
    QVERIFY(QTest::qWaitFor([&] { return answered; }, 15000));
    QVERIFY(found);
    QCOMPARE(found->pid, listener->pid());
    QCOMPARE(found->port, std::optional<qint64>(port));
    QVERIFY(found->command.contains(QStringLiteral("listen:%1").arg(port)));
    const auto again = ProcessAttachService::lookupProcess(listener->pid());
    QVERIFY(again && again->id != found->id);
    QVERIFY(!ProcessAttachService::lookupProcess(quiet->pid())->port);

    const QList<AttachedProcess> all = ProcessAttachService::listUserProcesses();
    const auto at = [&](qint32 pid) {
        return std::find_if(all.cbegin(), all.cend(), [pid](const AttachedProcess &p) { return p.pid == pid; }) - all.cbegin();
    };
    QVERIFY(at(listener->pid()) < at(quiet->pid()));
    QVERIFY(at(quiet->pid()) < all.size());
    QCOMPARE(at(1), all.size());

    const qint32 gone = quiet->pid();
    endChild(quiet.get());
    QVERIFY(!ProcessAttachService::lookupProcess(gone));
    endChild(listener.get());
}

ZORLA_TEST(TestProcessLookup)
#include "tst_ProcessLookup.moc"
