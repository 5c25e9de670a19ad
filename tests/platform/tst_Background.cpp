#include "common/TestMain.h"
#include "platform/Background.h"

#include <QSemaphore>
#include <QTest>

#include <memory>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct Seen {
    int nice = 0;
    bool otherThread = false;
};

int niceOfThisThread()
{
    return ::getpriority(PRIO_PROCESS, id_t(::gettid()));
}

} // namespace

// Work handed to other threads, with its result back on the caller's.
class TestBackground : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void gentleWorkRunsAtTheLowestPriorityAlone();
    void nothingArrivesOnceTheContextHasGone();
};

void TestBackground::gentleWorkRunsAtTheLowestPriorityAlone()
{
    // The walk's thread is the one lowered: neither this thread nor the pool
    // that other work shares.
    const int before = niceOfThisThread();
    QObject context;
    std::optional<Seen> seen;
    bool onCallersThread = false;
    runInBackgroundGently<Seen>(
        &context,
        [caller = QThread::currentThread()] { return Seen{niceOfThisThread(), QThread::currentThread() != caller}; },
        [&](const Seen &result) {
            seen = result;
            onCallersThread = QThread::currentThread() == context.thread();
        });
    QTRY_VERIFY(seen.has_value());
    QVERIFY(onCallersThread);
    QVERIFY(seen->otherThread);
    QCOMPARE(seen->nice, 19);
    QCOMPARE(niceOfThisThread(), before);

    std::optional<int> poolNice;
    runInBackground<int>(&context, [] { return niceOfThisThread(); }, [&](int nice) { poolNice = nice; });
    QTRY_VERIFY(poolNice.has_value());
    QCOMPARE(*poolNice, before);
}

void TestBackground::nothingArrivesOnceTheContextHasGone()
{
    auto context = std::make_unique<QObject>();
    QSemaphore started, release;
    bool called = false;
    runInBackgroundGently<int>(
        context.get(),
        [&] {
            started.release();
            release.acquire();
            return 1;
        },
        [&](int) { called = true; });
    QVERIFY(started.tryAcquire(1, 10000));
    context.reset();
    release.release();
    QTest::qWait(200);
    QVERIFY(!called);
}

ZORLA_TEST(TestBackground)
#include "tst_Background.moc"
