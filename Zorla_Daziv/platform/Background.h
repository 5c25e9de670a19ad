#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <functional>
#include <memory>

// The program's background work runs on two pools of its own, never on
// Qt's global pool: Qt's raster engine fills large shapes on that one while
// the painting thread (the main one) waits, so work of ours queued there
// would hold the tray icon's repaint, and with it every answer of the API.
// Both pools' threads run at the program's priority: a thread of lower
// priority that takes a lock of the whole process (the allocator's, the
// address space's) would keep the main thread waiting for as long as it
// waits for a core itself. Their threads are kept for the next piece of
// work, so no work pays for a thread's start. Nobody waits for the pools at
// quit: a piece of work still running then ends with the process.
namespace Background {

// For work that uses a core (a walk of /proc, a read of a socket table,
// freeing a large block): as many threads as a few cores.
QThreadPool &pool();
// For work that waits without using a core (a process start waits for the
// child's exec, a look-up on the system bus for its answer), so that such
// waits never leave the other pool without a thread.
QThreadPool &waitingPool();

// A promise whose result is handed to `done` on the thread of `context`;
// nothing arrives once `context` is gone.
template <typename T>
std::shared_ptr<QPromise<T>> resultFor(QObject *context, std::function<void(T)> done)
{
    auto promise = std::make_shared<QPromise<T>>();
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        if (watcher->future().resultCount() > 0)
            done(watcher->result());
    });
    watcher->setFuture(promise->future());
    return promise;
}

// Runs `work` on `pool` and hands its result to `done` on the thread of
// `context`; nothing arrives once `context` is gone.
template <typename T>
void runOn(QThreadPool &pool, QObject *context, std::function<T()> work, std::function<void(T)> done)
{
    auto promise = resultFor<T>(context, std::move(done));
    pool.start([promise, work = std::move(work)] {
        promise->start();
        promise->addResult(work());
        promise->finish();
    });
}

// Runs `work` on a thread of its own that ends with it, which nobody waits
// for: a QThread deleted once it has finished holds the deleting thread (the
// main one) until it has wound down, and on a busy machine that is as long as
// it waits for a core, once per thread. For work that lives as long as what
// it waits for (a tool's run). False, and `work` dropped, when no thread
// could be made.
bool startThread(std::function<void()> work);

} // namespace Background

// Runs `work` on the program's pool (Background::pool) and hands its result
// to `done` on the thread of `context`; nothing arrives once `context` is gone.
template <typename T>
void runInBackground(QObject *context, std::function<T()> work, std::function<void(T)> done)
{
    Background::runOn<T>(Background::pool(), context, std::move(work), std::move(done));
}

// The same for work that waits without using a core (a process start, a
// look-up on the system bus): on the pool kept for such waits.
template <typename T>
void runWhileWaiting(QObject *context, std::function<T()> work, std::function<void(T)> done)
{
    Background::runOn<T>(Background::waitingPool(), context, std::move(work), std::move(done));
}
