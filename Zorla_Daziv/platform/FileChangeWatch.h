#pragma once

#include <QObject>

#include <chrono>
#include <memory>

class FileChangeHub;
class QTimer;

// Tells when an open file may have changed: written, linked or unlinked,
// renamed, moved or deleted. The watch is an inotify watch of
// /proc/self/fd/<fd>, which names the opened file itself, so a rename or a
// new file at the old path does not move it; it is one watch of the
// instance of a FileChangeHub, which many watches share (handed in), or of
// one of its own. Where inotify cannot be had (no instances left, a file
// system without it) a 1 s timer stands in; the reader then compares sizes
// itself.
class FileChangeWatch : public QObject
{
    Q_OBJECT
public:
    enum class Mode { automatic, poll };

    static constexpr int pollIntervalMs = 1000;

    // `fd` stays the caller's. Only the inotify watch needs it, and only here:
    // the watch then stays on the file, open or not. Without `hub`, an
    // instance of its own.
    explicit FileChangeWatch(int fd, Mode mode = Mode::automatic, QObject *parent = nullptr);
    FileChangeWatch(int fd, std::shared_ptr<FileChangeHub> hub, QObject *parent = nullptr);
    ~FileChangeWatch() override;

    bool usesInotify() const { return m_watchId >= 0; }
    // Watches another open file in place of this one, with the same inotify
    // instance: closing an instance waits for the kernel to let go of its
    // marks, on a busy machine for milliseconds at a time, and a reader that
    // moves from file to file every few milliseconds (a flooded output's
    // rotations) would wait so on each move. False without inotify, or when
    // the new file cannot be watched; the old file is not watched after it.
    bool watchInstead(int fd);
    // With inotify: a change after a quiet spell is told at once, further
    // ones at most once every `interval` (0: each at once). A file written
    // to a few lines at a time would otherwise wake its reader for every
    // write, and each wake-up costs more than the lines it brings.
    void setRestInterval(std::chrono::milliseconds interval);

    // From the hub, on this object's thread: the file may have changed.
    void told();

Q_SIGNALS:
    void changed();

private:
    void start(int fd);
    void restEnded();

    std::shared_ptr<FileChangeHub> m_hub;
    int m_watchId = -1;
    QTimer *m_poll = nullptr;
    QTimer *m_rest = nullptr;
    bool m_toldWhileResting = false;
};
