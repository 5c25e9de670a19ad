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

std::unique_ptr<ChildProcess> startShell(const QString &script)
{
    auto child = std::make_unique<ChildProcess>();
    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QStringLiteral("-c"), script};
    options.output = ChildProcess::Output::discard;
    if (!child->start(options))
        return nullptr;
    return child;
}

bool inFamily(qint32 pid, qint32 parent)
{
    const std::optional<QList<ProcessFamily::Member>> family = ProcessFamily::ofThisProgram();
    return family && std::any_of(family->cbegin(), family->cend(), [&](const ProcessFamily::Member &member) {
               return member.pid == pid && member.parent == parent;
           });
}

} // namespace

// The program's family: what it started and what those left behind, found
// without reading any other process, and the orphans it adopts reaped.
class TestProcessFamily : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void familyHoldsWhatAShellLeft_data();
    void familyHoldsWhatAShellLeft();
    void reaperReapsOrphansAndLeavesClaimedChildren();
};

void TestProcessFamily::initTestCase()
{
    QVERIFY(ProcessFamily::adoptOrphans());
    QVERIFY(ProcessFamily::adoptsOrphans());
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
    QVERIFY(QTest::qWaitFor([] {
        const std::optional<QList<qint32>> left = ProcessFamily::childrenOf(qint32(::getpid()));
        return left && std::none_of(left->cbegin(), left->cend(), isZombieChild);
    }, 30000));
}

ZORLA_TEST(TestProcessFamily)
#include "tst_ProcessFamily.moc"
