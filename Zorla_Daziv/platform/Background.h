#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include <functional>
#include <memory>

namespace Background {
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
} // namespace Background

// Runs `work` on the global thread pool and hands its result to `done` on
// the thread of `context`; nothing arrives once `context` is gone.
template <typename T>
void runInBackground(QObject *context, std::function<T()> work, std::function<void(T)> done)
{
    auto promise = Background::resultFor<T>(context, std::move(done));
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        promise->start();
        promise->addResult(work());
        promise->finish();
    });
}

namespace Background {
// Gives the calling thread the lowest scheduling priority (nice 19); false
// when the system refused.
bool lowerThisThread();
// Runs `work` on a thread of its own that ends with it, which nobody waits
// for: a QThread deleted once it has finished holds the deleting thread (the
// main one) until it has wound down, and on a busy machine that is as long as
// it waits for a core, once per thread. False, and `work` dropped, when no
// thread could be made.
bool startThread(std::function<void()> work);
} // namespace Background

namespace Background {
// Runs `work` on a thread of its own (startThread), at the lowest priority
// when `gently`, and hands its result to `done` as runInBackground does; on
// the pool when no thread could be made.
template <typename T>
void runOnThreadOfItsOwn(QObject *context, std::function<T()> work, std::function<void(T)> done, bool gently)
{
    auto promise = resultFor<T>(context, std::move(done));
    const auto run = [promise, work](bool lower) {
        if (lower)
            lowerThisThread();
        promise->start();
        promise->addResult(work());
        promise->finish();
    };
    if (!startThread([run, gently] { run(gently); }))
        QThreadPool::globalInstance()->start([run] { run(false); });
}
} // namespace Background

// The same as runInBackground, on a thread of its own at the lowest
// priority: for a long walk (all of /proc) that must never keep the main
// thread from a core both want, on a busy machine too. The thread ends with
// the work.
template <typename T>
void runInBackgroundGently(QObject *context, std::function<T()> work, std::function<void(T)> done)
{
    Background::runOnThreadOfItsOwn<T>(context, std::move(work), std::move(done), true);
}

// The same as runInBackground, on a thread of its own at the program's
// priority: for work that waits without using a core (a process start
// waits for the child's exec), which would hold a thread of the pool that
// the painting of the windows shares (Qt fills large shapes there while the
// main thread waits).
template <typename T>
void runOnThreadOfItsOwn(QObject *context, std::function<T()> work, std::function<void(T)> done)
{
    Background::runOnThreadOfItsOwn<T>(context, std::move(work), std::move(done), false);
}
