#include "platform/FileChangeWatch.h"

#include "platform/FileChangeHub.h"

#include <QTimer>

#include <utility>

namespace {

// An instance of the watch's own: its child, so that it is read on the
// watch's thread, wherever the watch moves.
std::shared_ptr<FileChangeHub> ownHub(FileChangeWatch::Mode mode, QObject *watch)
{
    if (mode != FileChangeWatch::Mode::automatic)
        return nullptr;
    return std::shared_ptr<FileChangeHub>(new FileChangeHub(watch), [](FileChangeHub *) {});
}

} // namespace

FileChangeWatch::FileChangeWatch(int fd, Mode mode, QObject *parent) : QObject(parent)
{
    m_hub = ownHub(mode, this);
    start(fd);
}

FileChangeWatch::FileChangeWatch(int fd, std::shared_ptr<FileChangeHub> hub, QObject *parent)
    : QObject(parent), m_hub(std::move(hub))
{
    start(fd);
}

void FileChangeWatch::start(int fd)
{
    if (m_hub && (m_watchId = m_hub->add(fd, this)) >= 0)
        return;
    m_poll = new QTimer(this);
    m_poll->setInterval(pollIntervalMs);
    connect(m_poll, &QTimer::timeout, this, &FileChangeWatch::changed);
    m_poll->start();
}

FileChangeWatch::~FileChangeWatch()
{
    if (m_hub)
        m_hub->remove(m_watchId, this);
}

void FileChangeWatch::setRestInterval(std::chrono::milliseconds interval)
{
    if (m_watchId < 0)
        return;
    if (!m_rest) {
        m_rest = new QTimer(this);
        m_rest->setSingleShot(true);
        m_rest->setTimerType(Qt::PreciseTimer);
        connect(m_rest, &QTimer::timeout, this, &FileChangeWatch::restEnded);
    }
    m_rest->setInterval(interval);
}

bool FileChangeWatch::watchInstead(int fd)
{
    if (m_watchId < 0)
        return false;
    // The same file keeps its watch; events of the old one still queued
    // only ask for one more look.
    const int next = m_hub->add(fd, this);
    m_hub->remove(m_watchId, this);
    m_watchId = next;
    return next >= 0;
}

void FileChangeWatch::told()
{
    if (m_rest && m_rest->isActive()) {
        m_toldWhileResting = true;
        return;
    }
    if (m_rest && m_rest->interval() > 0)
        m_rest->start();
    Q_EMIT changed();
}

void FileChangeWatch::restEnded()
{
    // Changes made meanwhile are told at once.
    if (std::exchange(m_toldWhileResting, false))
        told();
}
