#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/TextLookup.h"
#include "runtime/ManagerFixture.h"

#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>

using namespace RuntimeFixtures;

// What outlives a stop's SIGKILL is followed until its end is seen: the
// service no longer counts it as running then, reads stopped (whether its
// stop failed or a Start was refused for it), and a Start is no longer
// refused for it. A Stop or Start meanwhile looks at it again.
class TestStopSurvivor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aSurvivorIsFollowedToItsEnd_data();
    void aSurvivorIsFollowedToItsEnd();
};

namespace {

// Forks a member of the service's group that ignores SIGTERM and traces it
// from a session of its own: killed, the member stops at its exit for its
// tracer, which lets it end once RELEASE exists.
const char *const tracer = R"(import ctypes, os, signal, sys, time
release, pidfile = sys.argv[1], sys.argv[2]
libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
TRACEME, CONT, SETOPTIONS, TRACEEXIT, EVENT_EXIT = 0, 7, 0x4200, 0x40, 6
child = os.fork()
if child == 0:
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    libc.ptrace(TRACEME, 0, None, None)
    os.kill(os.getpid(), signal.SIGSTOP)
    while True:
        time.sleep(1)
os.waitpid(child, os.WUNTRACED)
libc.ptrace(SETOPTIONS, child, None, ctypes.c_void_p(TRACEEXIT))
libc.ptrace(CONT, child, None, None)
os.setsid()
with open(pidfile + '.tmp', 'w') as f:
    f.write(str(child))
os.rename(pidfile + '.tmp', pidfile)
while True:
    _, status = os.waitpid(child, os.WUNTRACED)
    if not os.WIFSTOPPED(status):
        break
    if status >> 16 == EVENT_EXIT:
        while not os.path.exists(release):
            time.sleep(0.05)
        libc.ptrace(CONT, child, None, None)
    else:
        # A signal on its way to the member: passed on.
        libc.ptrace(CONT, child, None, ctypes.c_void_p(os.WSTOPSIG(status)))
)";

qint32 readPid(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

bool runs(qint32 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    const QByteArray text = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
    return !text.isEmpty() && text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

} // namespace

enum class Ask { nothing, stop, start };
Q_DECLARE_METATYPE(Ask)

void TestStopSurvivor::aSurvivorIsFollowedToItsEnd_data()
{
    QTest::addColumn<Ask>("ask");
    QTest::newRow("nothing asked") << Ask::nothing;
    // It still runs: the Stop fails again, and names it.
    QTest::newRow("stop again") << Ask::stop;
    // It still runs: refused, and named; its end takes the refusal's cause.
    QTest::newRow("start while it survives, then it ends") << Ask::start;
}

// A member that outlived SIGKILL and ends a while later: the card says part
// of the service runs while it does, and no longer once it has gone, when
// the failed stop or refused start reads stopped, its log lines kept; the
// next Start then runs the service.
void TestStopSurvivor::aSurvivorIsFollowedToItsEnd()
{
    QFETCH(Ask, ask);
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("python3 is not installed");
    TestEnvironment env;
    ManagerFixture f(100, 300, {}, 500);
    const QString script = env.root() + "/tracer.py";
    const QString release = env.root() + "/release";
    const QString memberFile = env.root() + "/member.pid";
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(tracer) > 0);
    file.close();
    ServiceConfig worker = f.add("worker", {});
    // Its shell waits for the member, which the tracer keeps in its group.
    worker.startCommand = QStringLiteral("python3 '%1' '%2' '%3' & wait").arg(script, release, memberFile);
    f.state.config().services().replace(worker);
    ProcessToEnd member;
    const auto endAll = qScopeGuard([&] {
        QFile touch(release);
        touch.open(QIODevice::WriteOnly);
        member.kill();
    });
    f.manager->startService(worker.id);
    QVERIFY(f.waitFor(worker.id, ServiceRunState::running));
    qint32 memberPid = 0;
    QVERIFY(QTest::qWaitFor([&] { return (memberPid = readPid(memberFile)) > 0; }, 30000));
    member = ProcessToEnd::of(memberPid);

    f.manager->stopService(worker.id);
    // The stop failed: killed, the member waits at its exit for its tracer.
    QVERIFY(f.waitFor(worker.id, ServiceRunState::error));
    QVERIFY(runs(memberPid));
    QVERIFY(QTest::qWaitFor([&] { return f.state.runs().serviceStatus(worker.id)->partRunning(); }, 30000));
    QVERIFY(f.processes.hasLiveProcess(worker.id));
    const QString told = localized(QStringLiteral("diagnosticHeuristic.stopFailed.summary"),
                                   {QVariant::fromValue<qint64>(memberPid)});
    QVERIFY(f.messages(worker.id).contains(told));

    if (ask == Ask::stop) {
        f.manager->stopService(worker.id);
        QVERIFY(QTest::qWaitFor([&] { return f.runState(worker.id) != ServiceRunState::stopping; }, 30000));
        QCOMPARE(f.runState(worker.id), ServiceRunState::error);
        QCOMPARE(f.messages(worker.id).count(told), 2);
    }
    const QString refused = localized(QStringLiteral("processError.earlierStillRunning"),
                                      {QVariant::fromValue<qint64>(memberPid)});
    if (ask == Ask::start) {
        f.manager->startService(worker.id);
        // The refusal names what still runs.
        QVERIFY(QTest::qWaitFor([&] { return f.messages(worker.id).join(u'\n').contains(refused); }, 30000));
        QCOMPARE(f.runState(worker.id), ServiceRunState::error);
        QVERIFY(f.state.runs().diagnosis(worker.id));
    }
    QVERIFY(runs(memberPid));
    QVERIFY(f.state.runs().serviceStatus(worker.id)->partRunning());

    QFile touch(release);
    QVERIFY(touch.open(QIODevice::WriteOnly));
    touch.close();
    QVERIFY2(QTest::qWaitFor([&] { return !f.state.runs().serviceStatus(worker.id)->partRunning(); }, 30000),
             "the card still says part of the service runs once it has ended");
    QVERIFY(!f.processes.hasLiveProcess(worker.id));
    QVERIFY2(f.waitFor(worker.id, ServiceRunState::stopped), "the failure still reads failed once its cause ended");
    QVERIFY(!f.state.runs().diagnosis(worker.id));
    QVERIFY(f.messages(worker.id).contains(told));
    QCOMPARE(f.messages(worker.id).join(u'\n').contains(refused), ask == Ask::start);
    f.manager->startService(worker.id);
    QVERIFY(f.waitFor(worker.id, ServiceRunState::running));
}

ZORLA_TEST(TestStopSurvivor)
#include "tst_StopSurvivor.moc"
