#include "platform/FileChangeWatch.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Writes, and every way the file can leave its name: linked elsewhere or
// unlinked (its link count changes), renamed over (the same), moved or
// deleted.
constexpr uint32_t watchedEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;

int addWatch(int inotifyFd, int fd)
{
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    return ::inotify_add_watch(inotifyFd, path.constData(), watchedEvents);
}

} // namespace

FileChangeWatch::FileChangeWatch(int fd, Mode mode, QObject *parent) : QObject(parent)
{
    if (mode == Mode::automatic) {
        m_inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_inotifyFd >= 0 && (m_watchId = addWatch(m_inotifyFd, fd)) < 0) {
            ::close(m_inotifyFd);
            m_inotifyFd = -1;
        }
    }
    if (m_inotifyFd >= 0) {
        m_notifier = new QSocketNotifier(m_inotifyFd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &FileChangeWatch::drainEvents);
        return;
    }
    m_poll = new QTimer(this);
    m_poll->setInterval(pollIntervalMs);
    connect(m_poll, &QTimer::timeout, this, &FileChangeWatch::changed);
    m_poll->start();
}

void FileChangeWatch::setRestInterval(std::chrono::milliseconds interval)
{
    if (!m_notifier)
        return;
    if (!m_rest) {
        m_rest = new QTimer(this);
        m_rest->setSingleShot(true);
        m_rest->setTimerType(Qt::PreciseTimer);
        // Changes made meanwhile wake the notifier at once.
        connect(m_rest, &QTimer::timeout, m_notifier, [this] { m_notifier->setEnabled(true); });
    }
    m_rest->setInterval(interval);
}

bool FileChangeWatch::watchInstead(int fd)
{
    if (m_inotifyFd < 0)
        return false;
    // The same file keeps its watch; events of the old one still queued
    // only ask for one more look.
    const int next = addWatch(m_inotifyFd, fd);
    if (m_watchId >= 0 && m_watchId != next)
        ::inotify_rm_watch(m_inotifyFd, m_watchId); // gone already when the file was deleted
    m_watchId = next;
    return next >= 0;
}

FileChangeWatch::~FileChangeWatch()
{
    delete m_notifier;
    if (m_inotifyFd >= 0)
        ::close(m_inotifyFd);
}

void FileChangeWatch::drainEvents()
{
    // The events only say "look again"; many of them need one look. One
    // read: any left wake the notifier again.
    char buffer[4096];
    [[maybe_unused]] const ssize_t n = ::read(m_inotifyFd, buffer, sizeof buffer);
    if (m_rest && m_rest->interval() > 0) {
        m_notifier->setEnabled(false);
        m_rest->start();
    }
    Q_EMIT changed();
}
