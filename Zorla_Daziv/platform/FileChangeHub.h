#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>

#include <memory>

class FileChangeWatch;
class QSocketNotifier;

// One inotify instance for many open files: the kernel allows a user 128
// instances, shared with every program the user runs, while the watches of
// one instance are counted in the thousands. The instance is read on the
// hub's thread (moved where the watches are, so that a busy thread of
// others holds none up); each watch hears of its file's changes on its own
// thread (FileChangeWatch::changed). Watches are added and removed from
// any thread. Made by whoever owns the readers that share it, and handed to
// them.
class FileChangeHub : public QObject
{
    Q_OBJECT
public:
    explicit FileChangeHub(QObject *parent = nullptr);
    ~FileChangeHub() override;
    // One to share, let go of on its thread (deleteLater) whichever of its
    // holders lets go last.
    static std::shared_ptr<FileChangeHub> shared();

    // False when no instance could be had (none left, or no inotify).
    bool isValid() const { return m_fd >= 0; }

    // Watches the open file `fd` for `watch`: the watch's id, -1 when the
    // file cannot be watched. Two watches of one file share the kernel's
    // watch, which goes with the last of them.
    int add(int fd, FileChangeWatch *watch);
    void remove(int watchId, FileChangeWatch *watch);

private:
    void readEvents();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QMutex m_mutex;
    QMultiHash<int, FileChangeWatch *> m_watches; // by watch id, under m_mutex
};
