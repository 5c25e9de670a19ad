#pragma once

#include "runtime/ReadPace.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>

class FileChangeHub;
class FileChangeWatch;
class QTimer;

// Follows a file by its name from its current end, the way a service's kept
// output is written (see zorla-varuv-output): appended to, and now and then
// moved to "<name>.1" with a fresh file put in its place, whatever its reader
// does. Bytes go out once and in order. A file that was replaced is read to
// its end before the new one is begun, as long as it is still there as
// "<name>.1". A file the writer empties where it is and marks anew (it could
// put no fresh one in its place) is a new one, also when that happens between
// a look at the file and its read: the bytes then read at the old place are
// not handed out as the old filling's.
//
// No file stays open between reads, so a file the writer has moved on from
// leaves the disk at once, however slowly this reads. What was gone before it
// could be read is skipped, together with the pieces of the lines the gap cut:
// discontinued() is emitted where the gap is (what was handed out since the
// last line end is part of a cut line), and the output goes on with the next
// whole line. How many bytes were skipped is told by outputDropped() where
// the loss is: after the bytes before it and before the first whole line
// after it. Reports come at most once per drop report interval (5 s): losses
// within it are told together when it is over, and what is left untold when
// the output ends is told then.
//
// Reads are bounded per wake-up, so a burst never holds the event loop for
// long: each line read may go on to the store and the rules. A block is at
// most 16 KiB and at most 512 lines: 16 KiB of very short lines (a flood of
// "y") would be eight thousand of them. A reader that keeps finding more
// rests between blocks (ReadPace): a flood takes a share of the loop, and what
// the writer adds meanwhile beyond the kept files' bound is left out whole
// and counted like any other loss.
class OutputFileFollower : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 maxReadPerWakeUp = 16 * 1024;
    static constexpr qsizetype maxLinesPerWakeUp = 512;
    // How often the name is looked at while no watch can tell of a file
    // there (none yet, or no inotify): the watch on the file at the name
    // tells of its writes and of its being replaced, moved or deleted, so a
    // quiet output otherwise wakes nothing.
    static constexpr int replacementCheckMs = 500;
    static constexpr int dropReportMs = 5000; // the usual drop report interval
    // A file that keeps being written to is read at most this often (a
    // quiet one's write at once): what each read sets going costs more than
    // the few lines a writer's single write brings.
    static constexpr std::chrono::milliseconds busyReadInterval{5};

    // The file `name` in the open `folder`, which it is always looked for
    // in (the follower keeps its own handle: a folder swapped for a link
    // later is not followed). Null when the file cannot be opened.
    static OutputFileFollower *open(int folder, const QString &name, QObject *parent = nullptr);
    ~OutputFileFollower() override;

    qint64 startPosition() const { return m_startPosition; }
    void setDropReportInterval(int ms);
    // The last report of lost output reached its reader only now (it was
    // handed on from another thread): the interval counts from here, so the
    // reader's reports stand an interval apart too.
    void reportTold() { m_lastReport.start(); }
    // The pace this reader keeps, which other readers may share: what each
    // reads counts against the one share. Each has its own until then.
    void setPace(std::shared_ptr<ReadPace> pace);
    // The inotify instance its watch is one of, which other readers share;
    // an instance of its own until then. Before the follower moves to the
    // thread it reads on.
    void setChangeHub(std::shared_ptr<FileChangeHub> hub);
    // Reads what is there now (and what a replacement holds) to its end, a
    // block per turn of the event loop like any other read, then emits
    // drained() once (after the last report of lost output, which may wait
    // for its interval). What is written after the call is not waited for:
    // once the file that was newest at the call has been read as far as it
    // went then, nothing more is read.
    void drain();
    // Whether the name is looked at on a timer, which only an output whose
    // file no watch can follow needs.
    bool isCheckingOnTimer() const;
    // While `full` says so, nothing more is read (looked at again every
    // pauseRetry): whoever takes the lines fell behind, and what the writer
    // adds meanwhile stays in its files, within their bound.
    void setPauseWhile(std::function<bool()> full) { m_pauseWhile = std::move(full); }
    static constexpr std::chrono::milliseconds pauseRetry{2};
    // Whether the writer has written past what was read: more of the file
    // being read, or another file (or filling) at the name. A line begun at
    // the end of what was read then goes on, however long the reader holds
    // off (it rests, its taker is behind, its thread waits for a core).
    bool hasUnread() const;
    // Called between a file's opening for a read and its read, where a
    // writer's change is hardest to tell: tests change the file there.
    void setBeforeRead(std::function<void()> hook) { m_beforeRead = std::move(hook); }

Q_SIGNALS:
    void bytesRead(const QByteArray &bytes);
    void drained();
    // The bytes that follow do not continue the ones before.
    void discontinued();
    void outputDropped(qint64 bytes);

private:
    class OpenedFile;
    // The file being read: which one it is and where in the whole output it
    // begins (-1: the file does not say).
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        qint64 start = -1;
    };
    // caughtUp: a block, and with it all that the file at the name holds;
    // its watch tells when there is more, or when it was replaced.
    enum class Read { some, caughtUp, none, lost };

    OutputFileFollower(int folder, const QString &name, Identity identity, qint64 position, QObject *parent);
    Read readBlock();
    bool isBeingRead(const OpenedFile &file);
    // The same file as the one read, as far as what is known of it says.
    bool isSameFile(const OpenedFile &file) const;
    Read readFrom(const OpenedFile &file);
    // Moves on to the newer file once the current one is read to its end;
    // false when there is none.
    bool switchToReplacement();
    // The oldest file still there, after a loss.
    void resumeAfterLoss();
    void emitBytes(const char *data, qint64 size);
    void reportDropped();
    void reportDroppedWhenDue();
    Read readOnward();
    // Reads on past losses and replacements, the time it took counted
    // against the pace.
    Read pacedReadOnward();
    // Whether the reader rests now; then `next` is called when it is over.
    bool restBefore(void (OutputFileFollower::*next)());
    void restEnded();
    // The watch or the look on a timer tells of a change.
    void changeTold();
    void readNew();
    void drainStep();
    bool drainedToItsEnd() const;
    void watch();
    static bool sameFile(const Identity &a, const Identity &b) { return a.device == b.device && a.inode == b.inode; }

    int m_folder;
    QString m_path; // the names in it
    QString m_previousPath;
    Identity m_identity;
    qint64 m_position;
    qint64 m_startPosition;
    // Bytes handed out since the last line end, and whether the bytes up to
    // the next line end are to be skipped.
    qint64 m_openLine = 0;
    bool m_skipToLineEnd = false;
    qint64 m_dropped = 0;
    bool m_droppedUnknown = false; // a file that did not say where it begins
    QElapsedTimer m_lastReport; // since the last outputDropped()
    qint64 m_dropReportMs = dropReportMs;
    FileChangeWatch *m_watch = nullptr;
    std::shared_ptr<FileChangeHub> m_changeHub;
    // The file the watch is on, and the one the last read found at the name
    // (inode 0: none).
    Identity m_watched;
    Identity m_atName;
    QTimer *m_replacementCheck;
    QTimer *m_reportTimer;
    bool m_readScheduled = false;
    std::shared_ptr<ReadPace> m_pace;
    QTimer *m_restTimer;
    void (OutputFileFollower::*m_afterRest)() = &OutputFileFollower::readNew;
    bool m_draining = false;
    bool m_drainedWhenReported = false; // drained, but for a report not yet due
    // The file newest when drain() was called, and its size then.
    Identity m_drainFile;
    qint64 m_drainSize = -1;
    // Reused for every read: a fresh 256 KiB block each time costs its
    // pages again.
    QByteArray m_block;
    std::function<void()> m_beforeRead;
    std::function<bool()> m_pauseWhile;
};
