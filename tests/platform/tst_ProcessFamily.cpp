#include "common/TestMain.h"
#include "platform/ChildProcess.h"
#include "platform/OrphanReaper.h"
#include "platform/ProcessFamily.h"
#include "platform/ProcessInfo.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

qint32 readPid(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

// Whether `pid` is a child of this process that has ended and is not reaped.
bool isZombieChild(qint32 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 && fields.at(0) == "Z" && fields.at(1).toInt() == ::getpid();
}

std::unique_ptr<ChildProcess> startShell(const QString &script, bool reapLater = false)
{
    auto child = std::make_unique<ChildProcess>();
    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QStringLiteral("-c"), script};
    options.output = ChildProcess::Output::discard;
    options.reapLater = reapLater;
    if (!child->start(options))
        return nullptr;
    return child;
}

bool inFamily(qint32 pid, qint32 parent, quint64 startedSince = 0)
{
    const std::optional<QList<ProcessFamily::Member>> family = ProcessFamily::ofThisProgram(startedSince);
    return family && std::any_of(family->cbegin(), family->cend(), [&](const ProcessFamily::Member &member) {
               return member.pid == pid && member.parent == parent;
           });
}

bool noZombieChildLeft(qint32 except = 0)
{
    const std::optional<QList<qint32>> left = ProcessFamily::childrenOf(qint32(::getpid()));
    return left && std::none_of(left->cbegin(), left->cend(), [except](qint32 pid) {
               return pid != except && isZombieChild(pid);
           });
}

} // namespace

// The program's family: what it started and what those left behind, found
// without reading any other process, and the orphans it adopts reaped.
class TestProcessFamily : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void oneReaperAdoptsWhileItLives();
    void familyHoldsWhatAShellLeft_data();
    void familyHoldsWhatAShellLeft();
    void familySinceAStartPassesOverWhatBeganBefore();
    void claimedAndBelowPassOverTheAdopted();
    void reaperReapsOrphansAndLeavesClaimedChildren();
    void reaperReapsOrphansBesideAChildKeptUnreaped();
};

// The program adopts orphans while its one reaper lives: SIGCHLD and the
// subreaper setting are the process's.
void TestProcessFamily::oneReaperAdoptsWhileItLives()
{
    struct sigaction before {};
    QCOMPARE(::sigaction(SIGCHLD, nullptr, &before), 0);
    {
        const OrphanReaper reaper;
        QVERIFY(reaper.isActive());
        QVERIFY(reaper.adopts());
        QVERIFY(ProcessFamily::adoptsOrphans());
        const OrphanReaper another;
        QVERIFY(!another.isActive());
        QVERIFY(!another.adopts());
    }
    QVERIFY(!ProcessFamily::adoptsOrphans());
    struct sigaction after {};
    QCOMPARE(::sigaction(SIGCHLD, nullptr, &after), 0);
    QVERIFY(after.sa_handler == before.sa_handler);
    const OrphanReaper later;
    QVERIFY(later.isActive());
    QVERIFY(later.adopts());
}

void TestProcessFamily::familyHoldsWhatAShellLeft_data()
{
    QTest::addColumn<QString>("script"); // LEFT: where the left process's pid goes
    QTest::addColumn<bool>("orphaned");  // its shell ends, the program adopts it
    QTest::newRow("below its running shell") << QStringLiteral("sleep 300 & echo $! > LEFT; wait") << false;
    QTest::newRow("its shell ended") << QStringLiteral("sleep 300 & echo $! > LEFT; exit 0") << true;
    QTest::newRow("in a session of its own, its shell ended")
        << QStringLiteral("setsid sh -c 'echo $$ > LEFT; exec sleep 300' & exit 0") << true;
}

void TestProcessFamily::familyHoldsWhatAShellLeft()
{
    QFETCH(QString, script);
    QFETCH(bool, orphaned);
    QTemporaryDir dir;
    const QString leftFile = dir.filePath(QStringLiteral("left"));
    OrphanReaper reaper;
    std::unique_ptr<ChildProcess> shell = startShell(QString(script).replace("LEFT", "'" + leftFile + "'"));
    QVERIFY(shell);
    qint32 left = 0;
    QVERIFY(QTest::qWaitFor([&] { return (left = readPid(leftFile)) > 0; }, 30000));
    const auto endLeft = qScopeGuard([left] { ::kill(left, SIGKILL); });
    const qint32 parent = orphaned ? qint32(::getpid()) : shell->pid();
    if (orphaned)
        QVERIFY(QTest::qWaitFor([&] { return !shell->isRunning(); }, 30000));
    QVERIFY2(QTest::qWaitFor([&] { return inFamily(left, parent); }, 30000), "what the shell left is not in the family");
    // Its group is found among the family as a walk through all finds it.
    const std::optional<qint32> group = ProcessInfo::processGroup(left);
    QVERIFY(group);
    const std::optional<QList<ProcessFamily::Member>> members = ProcessFamily::groupMembers(*group);
    QVERIFY(members);
    QList<ProcessInfo::GroupMember> asMembers;
    for (const ProcessFamily::Member &member : *members)
        asMembers.append({member.pid, member.startedAt});
    QCOMPARE(asMembers, ProcessInfo::groupMembers(*group));
    // Once it ends, the program reaps it: no zombie is left behind.
    ::kill(left, SIGKILL);
    QVERIFY2(QTest::qWaitFor([&] { return !isZombieChild(left) && !ProcessInfo::isAlive(left); }, 30000),
             "an adopted orphan was left a zombie");
}

// The reaper reaps only orphans: a child the program waits for itself
// keeps its status for it, also when many end at once beside orphans.
void TestProcessFamily::reaperReapsOrphansAndLeavesClaimedChildren()
{
    OrphanReaper reaper;
    std::vector<std::unique_ptr<ChildProcess>> children;
    std::vector<std::unique_ptr<QSignalSpy>> finished;
    for (int i = 0; i < 40; ++i) {
        // Each leaves an orphan that ends at once, then exits with its number.
        children.push_back(startShell(QStringLiteral("(sleep 0.05; exit 0) & exit %1").arg(i % 100)));
        QVERIFY(children.back());
        finished.push_back(std::make_unique<QSignalSpy>(children.back().get(), &ChildProcess::finished));
    }
    for (int i = 0; i < 40; ++i) {
        QVERIFY(QTest::qWaitFor([&] { return finished.at(i)->count() == 1; }, 30000));
        QCOMPARE(finished.at(i)->first().first().toInt(), i % 100);
    }
    // Every orphan reaped once ended.
    QVERIFY(QTest::qWaitFor([] { return noZombieChildLeft(); }, 30000));
}

// A child its owner keeps unreaped once it ended (a group's leader, whose
// number stays taken) hides no orphan from the reaper.
void TestProcessFamily::reaperReapsOrphansBesideAChildKeptUnreaped()
{
    const OrphanReaper reaper;
    std::unique_ptr<ChildProcess> kept = startShell(QStringLiteral("exit 3"), true);
    QVERIFY(kept);
    QSignalSpy keptEnded(kept.get(), &ChildProcess::finished);
    QVERIFY(QTest::qWaitFor([&] { return keptEnded.count() == 1; }, 30000));
    QVERIFY(isZombieChild(kept->pid()));
    QTemporaryDir dir;
    QList<qint32> orphans;
    for (int i = 0; i < 5; ++i) {
        const QString file = dir.filePath(QString::number(i));
        // Each leaves an orphan that ends once its shell has gone.
        std::unique_ptr<ChildProcess> shell =
            startShell(QStringLiteral("(while kill -0 $$ 2>/dev/null; do sleep 0.01; done) & echo $! > '%1'").arg(file));
        QVERIFY(shell);
        qint32 orphan = 0;
        QVERIFY(QTest::qWaitFor([&] { return (orphan = readPid(file)) > 0; }, 30000));
        orphans.append(orphan);
    }
    QVERIFY2(QTest::qWaitFor([&] {
                 return std::none_of(orphans.cbegin(), orphans.cend(),
                                     [](qint32 pid) { return isZombieChild(pid) || ProcessInfo::isAlive(pid); });
             }, 30000),
             "an orphan was left a zombie beside a child kept unreaped");
    QVERIFY(isZombieChild(kept->pid()));
    QCOMPARE(keptEnded.first().first().toInt(), 3);
}

// A walk of what began since a service's start reads nothing of what the
// program started before it, nor what that started since, and still finds
// what the service's shell left behind.
void TestProcessFamily::familySinceAStartPassesOverWhatBeganBefore()
{
    const OrphanReaper reaper;
    QTemporaryDir dir;
    const QString go = dir.filePath(QStringLiteral("go"));
    const QString newerFile = dir.filePath(QStringLiteral("newer"));
    const QString leftFile = dir.filePath(QStringLiteral("left"));
    // Launched before: it starts one more once told to.
    std::unique_ptr<ChildProcess> before = startShell(
        QStringLiteral("while [ ! -e '%1' ]; do sleep 0.01; done; sleep 300 & echo $! > '%2'; wait").arg(go, newerFile));
    QVERIFY(before);
    const auto endBefore = qScopeGuard([&] { ::kill(-before->pid(), SIGKILL); });
    const std::optional<quint64> beforeStarted = ProcessInfo::startTime(before->pid());
    QVERIFY(beforeStarted);
    std::optional<quint64> since;
    QVERIFY(QTest::qWaitFor([&] { return (since = ProcessInfo::ticksNow()) && *since > *beforeStarted; }, 30000));
    QVERIFY(QFile(go).open(QIODevice::WriteOnly));
    qint32 newer = 0;
    QVERIFY(QTest::qWaitFor([&] { return (newer = readPid(newerFile)) > 0; }, 30000));
    // The service's shell, which leaves a server behind.
    std::unique_ptr<ChildProcess> shell = startShell(QStringLiteral("sleep 300 & echo $! > '%1'; exit 0").arg(leftFile));
    QVERIFY(shell);
    qint32 left = 0;
    QVERIFY(QTest::qWaitFor([&] { return (left = readPid(leftFile)) > 0; }, 30000));
    const auto endLeft = qScopeGuard([left] { ::kill(left, SIGKILL); });
    QVERIFY(QTest::qWaitFor([&] { return !shell->isRunning(); }, 30000));
    QVERIFY2(QTest::qWaitFor([&] { return inFamily(left, qint32(::getpid()), *since); }, 30000),
             "what the shell left is not found since its start");
    QVERIFY(inFamily(newer, before->pid()));
    QVERIFY(!inFamily(newer, before->pid(), *since));
    QVERIFY(!inFamily(before->pid(), qint32(::getpid()), *since));
}

// What the program waits for itself and what is below it, without the
// orphans it adopted: a look at a service's port reads these first.
void TestProcessFamily::claimedAndBelowPassOverTheAdopted()
{
    const OrphanReaper reaper;
    QTemporaryDir dir;
    const QString belowFile = dir.filePath(QStringLiteral("below"));
    const QString adoptedFile = dir.filePath(QStringLiteral("adopted"));
    // Something launched whose shell ended: the program adopts what it left.
    std::unique_ptr<ChildProcess> launched = startShell(QStringLiteral("sleep 300 & echo $! > '%1'; exit 0").arg(adoptedFile));
    QVERIFY(launched);
    qint32 adopted = 0;
    QVERIFY(QTest::qWaitFor([&] { return (adopted = readPid(adoptedFile)) > 0; }, 30000));
    const auto endAdopted = qScopeGuard([adopted] { ::kill(adopted, SIGKILL); });
    QVERIFY(QTest::qWaitFor([&] { return !launched->isRunning(); }, 30000));
    QVERIFY(QTest::qWaitFor([&] { return inFamily(adopted, qint32(::getpid())); }, 30000));
    // A service's shell, its server below it.
    std::unique_ptr<ChildProcess> shell = startShell(QStringLiteral("sleep 300 & echo $! > '%1'; wait").arg(belowFile));
    QVERIFY(shell);
    const auto endShell = qScopeGuard([&] { ::kill(-shell->pid(), SIGKILL); });
    qint32 below = 0;
    QVERIFY(QTest::qWaitFor([&] { return (below = readPid(belowFile)) > 0; }, 30000));
    QVERIFY(QTest::qWaitFor([&] { return ProcessFamily::claimedAndBelow().contains(below); }, 30000));
    const QList<qint32> found = ProcessFamily::claimedAndBelow();
    QVERIFY(found.contains(shell->pid()));
    QVERIFY(found.indexOf(shell->pid()) < found.indexOf(below));
    QVERIFY2(!found.contains(adopted), "an adopted orphan is read with what the program waits for");
}

ZORLA_TEST(TestProcessFamily)
#include "tst_ProcessFamily.moc"
