/*
 * Tests the process lookup used for attaching: the name rule that marks system processes, the
 * picker's sort order, and asynchronous lookups of one pid and of the user's process list against
 * real helper processes. Every asynchronous call goes through awaitAnswer, which counts an answer
 * given inside the call as no answer. Each lookup checked here must therefore answer later, from
 * the event loop.
 */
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
    void pickerOrder();
    void lookupOfRealProcesses();
};

void TestProcessLookup::systemNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("system");
    // The rows pin the rule down. A path is judged by its last part, case is ignored, and some
    // prefixes are enough. "-zsh" and "mybash" are not taken as system names.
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

void TestProcessLookup::pickerOrder()
{
    // Beta and api have ports and must come first. The expected order puts api before Beta, then
    // alpha before zeta.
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
    // An answer set before the call returns means the call blocked its caller. It is reported as
    // no answer, so the test fails.
    if (answer)
        return std::nullopt; // answered inside the call: it blocked
    // Waits up to 30 s, and gives nullopt if no answer comes.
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
    // Lookups of pid 0 and pid 1 answer, but with no record.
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
    // Each lookup makes a new record id, even for the same pid.
    QVERIFY(again && again->id != found->id);
    QVERIFY(lookup(quiet->pid(), &found));
    // The quiet helper listens nowhere, so its record has no port.
    QVERIFY(found && !found->port);

    const auto listed = awaitAnswer<QList<AttachedProcess>>([](QObject *context, auto done) {
        ProcessAttachService::listUserProcesses(context, done);
    });
    QVERIFY(listed);
    const QList<AttachedProcess> all = *listed;
    // Gives the index of the pid in the list, or all.size() when it is absent.
    const auto at = [&](qint32 pid) {
        return std::find_if(all.cbegin(), all.cend(), [pid](const AttachedProcess &p) { return p.pid == pid; }) - all.cbegin();
    };
    // The listener, which has a port, is listed before the quiet helper, the quiet helper is
    // present, and pid 1 is not listed.
    QVERIFY(at(listener->pid()) < at(quiet->pid()));
    QVERIFY(at(quiet->pid()) < all.size());
    QCOMPARE(at(1), all.size());
    // Every listed process has its own command line and port, not a neighbour's.
    QCOMPARE(all.at(at(listener->pid())).port, std::optional<qint64>(port));
    QVERIFY(all.at(at(listener->pid())).command.contains(QStringLiteral("listen:%1").arg(port)));
    QVERIFY(all.at(at(quiet->pid())).command.contains(QStringLiteral("hold")));
    QVERIFY(!all.at(at(quiet->pid())).command.contains(QStringLiteral("listen:")));

    // The pid is kept before the helper ends. A lookup after the end must answer with no record.
    const qint32 gone = quiet->pid();
    endChild(quiet.get());
    QVERIFY(lookup(gone, &found));
    QVERIFY(!found);
    endChild(listener.get());
}

ZORLA_TEST(TestProcessLookup)
#include "tst_ProcessLookup.moc"
