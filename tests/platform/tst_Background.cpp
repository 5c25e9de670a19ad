#include "common/TestMain.h"
#include "platform/Background.h"

#include <QSemaphore>
#include <QSet>
#include <QTest>

#include <memory>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Runner = void (*)(QObject *, std::function<int()>, std::function<void(int)>);

void onThePool(QObject *context, std::function<int()> work, std::function<void(int)> done)
{
    runInBackground<int>(context, std::move(work), std::move(done));
}

void whileWaiting(QObject *context, std::function<int()> work, std::function<void(int)> done)
{
    runWhileWaiting<int>(context, std::move(work), std::move(done));
}

int niceOfThisThread()
{
    return ::getpriority(PRIO_PROCESS, id_t(::gettid()));
}

// Holds every thread of `pool` in work that waits until it goes, and then
// until that work has ended.
class FullPool
{
public:
    explicit FullPool(QThreadPool &pool) : m_threads(pool.maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i)
            pool.start([this] {
                m_started.release();
                m_release.acquire();
                m_ended.release();
            });
    }
    ~FullPool()
    {
        m_release.release(m_threads);
        m_ended.acquire(m_threads);
    }
    bool full() { return m_started.tryAcquire(m_threads, 60000); }

private:
    const int m_threads;
    QSemaphore m_started;
    QSemaphore m_release;
    QSemaphore m_ended;
};

} // namespace

Q_DECLARE_METATYPE(Runner)

// Work handed to other threads, with its result back on the caller's.
class TestBackground : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void runsBesideWhatHoldsOtherPools_data();
    void runsBesideWhatHoldsOtherPools();
    void threadsAreKeptForTheNextWork_data();
    void threadsAreKeptForTheNextWork();
    void nothingArrivesOnceTheContextHasGone();
    void workStillRunningDoesNotHoldTheEnd();
};

void TestBackground::runsBesideWhatHoldsOtherPools_data()
{
    QTest::addColumn<Runner>("runner");
    QTest::addColumn<bool>("waitsHeld");
    // Qt's painting waits for its own pool: work of ours queued there would
    // hold a repaint, and a repaint held would hold it.
    QTest::newRow("work, Qt's pool held") << Runner(onThePool) << false;
    QTest::newRow("a wait, Qt's pool held") << Runner(whileWaiting) << false;
    // Starts that wait for a core leave the workers theirs.
    QTest::newRow("work, the waits' pool held") << Runner(onThePool) << true;
}

void TestBackground::runsBesideWhatHoldsOtherPools()
{
    QFETCH(Runner, runner);
    QFETCH(bool, waitsHeld);
    FullPool held(waitsHeld ? Background::waitingPool() : *QThreadPool::globalInstance());
    QVERIFY(held.full());
    const int before = niceOfThisThread();
    QObject context;
    std::optional<int> nice;
    bool onCallersThread = false;
    const Qt::HANDLE caller = QThread::currentThreadId();
    bool elsewhere = false;
    runner(
        &context,
        [&elsewhere, caller] {
            elsewhere = QThread::currentThreadId() != caller;
            return niceOfThisThread();
        },
        [&](int result) {
            nice = result;
            onCallersThread = QThread::currentThreadId() == caller;
        });
    QTRY_VERIFY_WITH_TIMEOUT(nice.has_value(), 60000);
    QVERIFY(elsewhere);
    QVERIFY(onCallersThread);
    // At the program's priority: a thread below it that took a lock the
    // whole process shares would keep the main thread waiting.
    QCOMPARE(*nice, before);
}

void TestBackground::threadsAreKeptForTheNextWork_data()
{
    QTest::addColumn<Runner>("runner");
    QTest::addColumn<int>("threads");
    QTest::newRow("work") << Runner(onThePool) << Background::pool().maxThreadCount();
    QTest::newRow("waits") << Runner(whileWaiting) << Background::waitingPool().maxThreadCount();
}

// A thread started for each piece of work would take glibc's lock of
// thread stacks each time, which the main thread takes too.
void TestBackground::threadsAreKeptForTheNextWork()
{
    QFETCH(Runner, runner);
    QFETCH(int, threads);
    QObject context;
    QSet<int> seen;
    for (int i = 0; i < 4 * threads; ++i) {
        std::optional<int> tid;
        runner(&context, [] { return int(::gettid()); }, [&](int result) { tid = result; });
        QTRY_VERIFY_WITH_TIMEOUT(tid.has_value(), 60000);
        seen.insert(*tid);
    }
    QVERIFY2(seen.size() <= threads, qPrintable(QString::number(seen.size())));
}

void TestBackground::nothingArrivesOnceTheContextHasGone()
{
    auto context = std::make_unique<QObject>();
    QSemaphore started, release;
    bool called = false;
    runInBackground<int>(
        context.get(),
        [&] {
            started.release();
            release.acquire();
            return 1;
        },
        [&](int) { called = true; });
    QVERIFY(started.tryAcquire(1, 60000));
    context.reset();
    release.release();
    QTest::qWait(200);
    QVERIFY(!called);
}

// A process whose work never ends still ends when it is done: nobody waits
// for the pools at the end (a hang here ends the suite by its time limit).
void TestBackground::workStillRunningDoesNotHoldTheEnd()
{
    if (!TestMain::runsWith({}))
        return;
    QObject context;
    auto never = std::make_shared<QSemaphore>();
    QSemaphore started;
    for (Runner runner : {Runner(onThePool), Runner(whileWaiting)})
        runner(
            &context,
            [never, &started] {
                started.release();
                never->acquire();
                return 0;
            },
            [](int) {});
    QVERIFY(started.tryAcquire(2, 60000));
}

ZORLA_TEST(TestBackground)
#include "tst_Background.moc"
