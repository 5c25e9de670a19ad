#pragma once

#include "platform/FileChangeHub.h"
#include "platform/FileChangeWatch.h"
#include "runtime/OutputLineSplitter.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Follows one local file from the moment it is opened: every line written
// after that goes to the handler, in file order, on this object's thread.
// The open descriptor is followed, not the path, so a rotated-away file keeps
// being read. A file that shrinks below what was read is read again from its
// start. Each change is read in blocks of at most `maxReadPerWakeUp` bytes and
// `maxLinesPerWakeUp` lines, a block per turn of the event loop, so a burst
// never holds the loop for long: every line goes on to the store and the
// rules, and 16 KiB of very short lines (a flood of "y") would be eight
// thousand of them. A line arrives once it is whole:
// text after the last line end waits for the rest of its line, however the
// writes or the blocks cut it.
class LocalFileTail : public QObject
{
    Q_OBJECT
public:
    using LineHandler = std::function<void(const QString &line)>;
    // The whole lines of one block, in file order.
    using LinesHandler = std::function<void(const QStringList &lines)>;

    static constexpr qint64 maxReadPerWakeUp = 16 * 1024;
    static constexpr qsizetype maxLinesPerWakeUp = 512;

    // Null when the file is missing, cannot be opened or is not a regular
    // file (a FIFO would never end; that is logged); nothing is watched then. `fromStart` delivers what the file already holds as well.
    static LocalFileTail *open(const QString &path, LineHandler onLine, QObject *parent = nullptr,
                               bool fromStart = false,
                               FileChangeWatch::Mode mode = FileChangeWatch::Mode::automatic);
    // The same, with the lines of each block handed over together: what a
    // line sets going (the store, the rules) is done once per block.
    static LocalFileTail *openForLines(const QString &path, LinesHandler onLines, QObject *parent = nullptr,
                                       bool fromStart = false,
                                       FileChangeWatch::Mode mode = FileChangeWatch::Mode::automatic);
    // Watched as one of the watches of `changes` (none: an instance of its own).
    static LocalFileTail *openForLines(const QString &path, LinesHandler onLines, QObject *parent,
                                       std::shared_ptr<FileChangeHub> changes);
    ~LocalFileTail() override;

    bool usesInotify() const { return m_watch->usesInotify(); }
    // Where the tail began: what lies before it was not delivered.
    qint64 startPosition() const { return m_startPosition; }
    // Nothing more is read or delivered; the object may then be deleted later.
    void cancel();
    // While `full` says so, nothing more is read (looked at again every
    // pauseRetryMs): whoever takes the lines fell behind, and the file keeps
    // what was not read yet.
    void setPauseWhile(std::function<bool()> full) { m_pauseWhile = std::move(full); }
    static constexpr int pauseRetryMs = 2;

private:
    struct Watching {
        FileChangeWatch::Mode mode = FileChangeWatch::Mode::automatic;
        std::shared_ptr<FileChangeHub> changes;
    };
    LocalFileTail(int fd, qint64 position, LineHandler onLine, LinesHandler onLines, const Watching &watching,
                  QObject *parent);
    static LocalFileTail *open(const QString &path, LineHandler onLine, LinesHandler onLines, QObject *parent,
                               bool fromStart, const Watching &watching);
    // One block now, and the next on a later turn while there is more.
    void readNew();
    // At most one read waits for its turn at a time.
    void scheduleRead();
    // False when a handler ended this tail.
    bool deliver(const QStringList &lines);

    int m_fd;
    qint64 m_position;
    qint64 m_startPosition;
    LineHandler m_onLine; // one of these two is set
    LinesHandler m_onLines;
    OutputLineSplitter m_splitter;
    // Reused for every read: a fresh 256 KiB block each time costs its
    // pages again.
    QByteArray m_block;
    FileChangeWatch *m_watch;
    bool m_readScheduled = false;
    bool m_cancelled = false;
    std::function<bool()> m_pauseWhile;
};
