#include "platform/Background.h"

#include <QThread>

#include <algorithm>
#include <system_error>
#include <thread>

namespace Background {

namespace {

// A pool that lives as long as the process and is never waited for: a
// QThreadPool's destructor waits for every piece of work it runs, which at
// quit would hold the main thread behind a walk of /proc or a start that
// waits for a core. Made on first use, by whichever thread asks first (a
// function's static is made once, safely).
QThreadPool *keptPool(const char *name, int threads)
{
    auto *pool = new QThreadPool; // never deleted, on purpose (above)
    pool->setObjectName(QString::fromLatin1(name));
    pool->setMaxThreadCount(threads);
    // Threads stay for the next piece of work: starting one takes glibc's
    // lock of thread stacks, which every thread that ends takes too.
    pool->setExpiryTimeout(-1);
    return pool;
}

} // namespace

QThreadPool &pool()
{
    // A few cores' worth: more would only make the walks compete with the
    // main thread on a busy machine.
    static QThreadPool *const pool = keptPool("background", std::clamp(QThread::idealThreadCount() / 2, 2, 4));
    return *pool;
}

QThreadPool &waitingPool()
{
    // Its threads mostly wait: enough for a Start All's launches to wait
    // for their children side by side.
    static QThreadPool *const pool = keptPool("waiting", 8);
    return *pool;
}

bool startThread(std::function<void()> work)
{
    try {
        std::thread(std::move(work)).detach();
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

} // namespace Background
