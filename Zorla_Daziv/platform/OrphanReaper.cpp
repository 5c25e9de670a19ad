#include "platform/OrphanReaper.h"

#include "platform/Background.h"
#include "platform/ProcessFamily.h"

#include <QList>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <utility>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A signal handler reaches only what the process holds: the pipe its
// handler writes to is made once and never closed (a handler still running
// on another thread must never write to a number reused meanwhile), and the
// handler that was there before the reaper's is told of every SIGCHLD too (a
// library's own way of learning of its children's ends).
int g_childEnds[2] = {-1, -1};
struct sigaction g_before {};
// Whether a reaper watches SIGCHLD now: one at a time.
std::atomic<bool> g_watched{false};

void childEnded(int number, siginfo_t *info, void *context)
{
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(g_childEnds[1], &byte, 1);
    if (g_before.sa_flags & SA_SIGINFO) {
        if (g_before.sa_sigaction)
            g_before.sa_sigaction(number, info, context);
    } else if (g_before.sa_handler && g_before.sa_handler != SIG_DFL && g_before.sa_handler != SIG_IGN) {
        g_before.sa_handler(number);
    }
    errno = saved;
}

bool pipeMade()
{
    static std::once_flag once;
    static bool made = false;
    std::call_once(once, [] { made = ::pipe2(g_childEnds, O_CLOEXEC | O_NONBLOCK) == 0; });
    return made;
}

bool watch()
{
    if (!pipeMade() || g_watched.exchange(true))
        return false;
    struct sigaction action {};
    action.sa_sigaction = childEnded;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP | SA_SIGINFO;
    if (::sigaction(SIGCHLD, &action, &g_before) != 0) {
        g_watched = false;
        return false;
    }
    return true;
}

void stopWatching()
{
    ::sigaction(SIGCHLD, &g_before, nullptr);
    g_watched = false;
}

// Whether `pid`, a child of the program, has ended (its status kept).
bool hasEnded(qint32 pid)
{
    siginfo_t info{};
    int result;
    while ((result = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT)) != 0 && errno == EINTR) {
    }
    return result == 0 && info.si_pid != 0;
}

void reap(qint32 pid)
{
    siginfo_t info{};
    while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG) != 0 && errno == EINTR) {
    }
}

// Reaps the ended children nobody claimed; true when one was left to a
// later look for a spawn under way, which may be about to claim it.
bool reapEnded()
{
    const quint64 generation = ProcessFamily::spawnGeneration();
    // The kernel names one ended child at a time, and the same one until it
    // is reaped: this takes them as long as each is an orphan.
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR)
                continue;
            return false; // no children at all
        }
        if (info.si_pid == 0)
            return false; // none has ended
        if (ProcessFamily::mayReap(info.si_pid, generation) != ProcessFamily::Reaping::reap)
            break;
        reap(info.si_pid);
    }
    // One its owner reaps (or keeps unreaped: a group's ended leader) hides
    // the others from that question: each child is asked by its number.
    bool later = false;
    for (qint32 pid : ProcessFamily::childrenOf(qint32(::getpid())).value_or(QList<qint32>())) {
        if (!hasEnded(pid))
            continue;
        const ProcessFamily::Reaping reaping = ProcessFamily::mayReap(pid, generation);
        if (reaping == ProcessFamily::Reaping::reap)
            reap(pid);
        later = later || reaping == ProcessFamily::Reaping::later;
    }
    return later;
}

} // namespace

OrphanReaper::OrphanReaper(QObject *parent) : QObject(parent), m_retry(new QTimer(this))
{
    m_retry->setSingleShot(true);
    m_retry->setInterval(50);
    connect(m_retry, &QTimer::timeout, this, &OrphanReaper::sweep);
    if (!watch())
        return;
    m_notifier = new QSocketNotifier(g_childEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &OrphanReaper::drain);
    m_adopts = ProcessFamily::adoptOrphans();
    // Children that ended before the handler was there.
    QTimer::singleShot(0, this, &OrphanReaper::sweep);
}

OrphanReaper::~OrphanReaper()
{
    if (!m_notifier)
        return;
    // Nobody reaps orphans from here on: they go to init again.
    if (m_adopts)
        ProcessFamily::stopAdopting();
    delete m_notifier;
    m_notifier = nullptr;
    stopWatching();
}

void OrphanReaper::drain()
{
    char bytes[64];
    while (::read(g_childEnds[0], bytes, sizeof bytes) > 0) {
    }
    sweep();
}

void OrphanReaper::sweep()
{
    if (!m_notifier)
        return;
    // One sweep at a time; signals that came meanwhile make one more.
    if (std::exchange(m_sweeping, true)) {
        m_again = true;
        return;
    }
    // Off the main thread: where an ended child waits for its owner, the
    // children are listed.
    runInBackground<bool>(this, reapEnded, [this](bool later) {
        m_sweeping = false;
        if (later)
            m_retry->start();
        if (std::exchange(m_again, false))
            sweep();
    });
}
