#include "platform/FileChangeHub.h"

#include "platform/FileChangeWatch.h"

#include <QByteArray>
#include <QMutexLocker>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Writes, and every way the file can leave its name: linked elsewhere or
// unlinked (its link count changes), renamed over (the same), moved or
// deleted.
constexpr uint32_t watchedEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;

} // namespace

FileChangeHub::FileChangeHub(QObject *parent) : QObject(parent), m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FileChangeHub::readEvents);
}

FileChangeHub::~FileChangeHub()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

std::shared_ptr<FileChangeHub> FileChangeHub::shared()
{
    return std::shared_ptr<FileChangeHub>(new FileChangeHub(), [](FileChangeHub *hub) {
        if (QThread::currentThread() == hub->thread())
            delete hub;
        else
            hub->deleteLater();
    });
}

int FileChangeHub::add(int fd, FileChangeWatch *watch)
{
    if (m_fd < 0)
        return -1;
    // /proc/self/fd/<fd> names the opened file itself: a rename or a new
    // file at the old path does not move the watch.
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    const QMutexLocker locker(&m_mutex);
    const int id = ::inotify_add_watch(m_fd, path.constData(), watchedEvents);
    if (id >= 0)
        m_watches.insert(id, watch);
    return id;
}

void FileChangeHub::remove(int watchId, FileChangeWatch *watch)
{
    if (m_fd < 0 || watchId < 0)
        return;
    const QMutexLocker locker(&m_mutex);
    // One entry: a watch moved to the file it watched already holds two.
    if (const auto it = m_watches.find(watchId, watch); it != m_watches.end())
        m_watches.erase(it);
    // Gone already when the file was deleted.
    if (!m_watches.contains(watchId))
        ::inotify_rm_watch(m_fd, watchId);
}

void FileChangeHub::readEvents()
{
    // The events only say "look again": each watch is told once per read,
    // however many came for it.
    QSet<int> changed;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            changed.insert(event->wd); // -1: the queue overflowed, and every watch looks
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    const QMutexLocker locker(&m_mutex);
    // Posted while the watch cannot go (its removal waits for the lock);
    // one that goes before its turn comes takes the call with it.
    for (auto it = m_watches.cbegin(); it != m_watches.cend(); ++it)
        if (changed.contains(it.key()) || changed.contains(-1))
            QMetaObject::invokeMethod(it.value(), &FileChangeWatch::told, Qt::QueuedConnection);
}
