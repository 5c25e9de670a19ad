#include "platform/ProcessWatch.h"

#include "platform/ProcessInfo.h"

#include <QSocketNotifier>

#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

ProcessWatch *ProcessWatch::open(qint32 pid, std::optional<quint64> startTime, QObject *parent)
{
    if (pid < 2 || ProcessInfo::isOwnProcess(pid))
        return nullptr;
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return nullptr;
    // Checked after the pidfd is held: the pid cannot be reused from here on.
    // A readable pidfd: it has ended already (a zombie not yet reaped).
    pollfd ended{fd, POLLIN, 0};
    if ((startTime && ProcessInfo::startTime(pid) != startTime) || ::poll(&ended, 1, 0) > 0) {
        ::close(fd);
        return nullptr;
    }
    return new ProcessWatch(pid, fd, parent);
}

ProcessWatch::ProcessWatch(qint32 pid, int pidFd, QObject *parent)
    : QObject(parent), m_pid(pid), m_pidFd(pidFd), m_notifier(new QSocketNotifier(pidFd, QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, &ProcessWatch::exited);
}

ProcessWatch::~ProcessWatch()
{
    delete m_notifier;
    if (m_pidFd >= 0)
        ::close(m_pidFd);
}

void ProcessWatch::exited()
{
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_pidFd);
    m_pidFd = -1;
    Q_EMIT finished();
}

bool ProcessWatch::signalProcess(int signalNumber)
{
    return isRunning() && ::syscall(SYS_pidfd_send_signal, m_pidFd, signalNumber, nullptr, 0) == 0;
}

bool ProcessWatch::signalGroup(int signalNumber)
{
    // While the process lives its pid, and so the number of its group, is
    // nobody else's; a readable pidfd means it has ended (the end not yet
    // told).
    pollfd ended{m_pidFd, POLLIN, 0};
    if (!isRunning() || ::poll(&ended, 1, 0) != 0)
        return false;
    return ProcessInfo::signalGroup(m_pid, signalNumber) == ProcessInfo::SignalOutcome::sent;
}
