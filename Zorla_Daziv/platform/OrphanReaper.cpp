#include "platform/OrphanReaper.h"

#include "platform/Background.h"
#include "platform/ProcessFamily.h"

#include <QFile>
#include <QList>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <utility>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// SIGCHLD is the process's: its handler writes to one pipe, made once and
// never closed, which the reaper in charge reads. The handler there was
// before is told of every SIGCHLD too (a library's own way of learning of
// its children's ends); it is read before the handler is installed.
int g_childEnds[2] = {-1, -1};
struct sigaction g_before {};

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

bool installOnce()
{
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        if (::pipe2(g_childEnds, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        struct sigaction action {};
        action.sa_sigaction = childEnded;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_NOCLDSTOP | SA_SIGINFO;
        installed = ::sigaction(SIGCHLD, &action, &g_before) == 0;
    });
    return installed;
}

// The reapers alive, the first of them in charge of the pipe. Main thread.
QList<OrphanReaper *> &liveReapers()
{
    static QList<OrphanReaper *> reapers;
    return reapers;
}

bool isEnded(qint32 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.read(4096);
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && close + 2 < stat.size() && (stat.at(close + 2) == 'Z' || stat.at(close + 2) == 'X');
}

} // namespace

OrphanReaper::OrphanReaper(QObject *parent) : QObject(parent), m_retry(new QTimer(this))
{
    m_retry->setSingleShot(true);
    m_retry->setInterval(50);
    connect(m_retry, &QTimer::timeout, this, &OrphanReaper::sweep);
    if (!installOnce())
        return;
    liveReapers().append(this);
    if (liveReapers().size() == 1)
        takeCharge();
    // Orphans that ended before this reaper was made.
    QTimer::singleShot(0, this, &OrphanReaper::sweep);
}

OrphanReaper::~OrphanReaper()
{
    liveReapers().removeOne(this);
    if (m_notifier) {
        delete m_notifier;
        m_notifier = nullptr;
        if (!liveReapers().isEmpty())
            liveReapers().first()->takeCharge();
    }
}

void OrphanReaper::takeCharge()
{
    m_notifier = new QSocketNotifier(g_childEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &OrphanReaper::drain);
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
    // One sweep at a time; signals that came meanwhile make one more.
    if (std::exchange(m_sweeping, true)) {
        m_again = true;
        return;
    }
    // The children's files are read on a worker: many services end at
    // once in a Stop All, and the main thread reads none of them.
    runInBackground<bool>(
        this,
        [] {
            const quint64 generation = ProcessFamily::spawnGeneration();
            const std::optional<QList<qint32>> children = ProcessFamily::childrenOf(qint32(::getpid()));
            bool later = false;
            for (qint32 pid : children.value_or(QList<qint32>())) {
                if (!isEnded(pid))
                    continue;
                const ProcessFamily::Reaping reaping = ProcessFamily::mayReap(pid, generation);
                if (reaping == ProcessFamily::Reaping::reap)
                    ::waitpid(pid, nullptr, WNOHANG);
                // Else its ChildProcess reaps it, or a spawn under way
                // may be about to claim it.
                later = later || reaping == ProcessFamily::Reaping::later;
            }
            return later;
        },
        [this](bool later) {
            m_sweeping = false;
            if (later)
                m_retry->start();
            if (std::exchange(m_again, false))
                sweep();
        });
}
