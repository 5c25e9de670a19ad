#include "runtime/OutputFileFollower.h"

#include "platform/FileChangeWatch.h"
#include "platform/RegularFileReader.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// One file opened for one read, closed again at once: an open descriptor
// would keep a file the writer has moved on from on the disk.
class OutputFileFollower::OpenedFile
{
public:
    // Set by the writer on each file it begins (see zorla-varuv-output).
    static constexpr const char *startAttribute = "user.zorla-varuv.start";

    OpenedFile(int folder, const QString &name) : m_fd(RegularFileReader::openIn(folder, name).fd.release())
    {
        struct stat info {};
        if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
            close();
            return;
        }
        device = info.st_dev;
        inode = info.st_ino;
        size = info.st_size;
        start = markedStart();
    }
    ~OpenedFile() { close(); }
    OpenedFile(const OpenedFile &) = delete;
    OpenedFile &operator=(const OpenedFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // Where the file says it begins now. A file not marked yet begins at 0,
    // as its writer takes it; a file system without the attributes cannot
    // say (-1).
    qint64 markedStart() const
    {
        char text[32] = {};
        const ssize_t n = ::fgetxattr(m_fd, startAttribute, text, sizeof text - 1);
        return n > 0 ? parsedStart(text, n) : n < 0 && errno == ENODATA ? 0 : -1;
    }

    // What the file holds now; -1 when that cannot be told.
    qint64 sizeNow() const
    {
        struct stat info {};
        return ::fstat(m_fd, &info) == 0 ? info.st_size : -1;
    }

    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
    qint64 start = -1;

private:
    // A start the writer would not have written (it stays below half the
    // range, so sums of starts and sizes cannot overflow) says nothing.
    static qint64 parsedStart(const char *text, ssize_t length)
    {
        char *end = nullptr;
        errno = 0;
        const long long value = std::strtoll(text, &end, 10);
        return errno == 0 && end == text + length && value >= 0 && value <= std::numeric_limits<qint64>::max() / 2
                   ? value
                   : -1;
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int m_fd;
};

OutputFileFollower *OutputFileFollower::open(int folder, const QString &name, QObject *parent)
{
    const OpenedFile file(folder, name);
    const int ownFolder = file.isOpen() ? ::fcntl(folder, F_DUPFD_CLOEXEC, 0) : -1;
    if (ownFolder < 0)
        return nullptr;
    return new OutputFileFollower(ownFolder, name, {file.device, file.inode, file.start}, file.size, parent);
}

OutputFileFollower::OutputFileFollower(int folder, const QString &name, Identity identity, qint64 position,
                                       QObject *parent)
    : QObject(parent), m_folder(folder), m_path(name), m_previousPath(name + QStringLiteral(".1")), m_identity(identity),
      m_position(position), m_startPosition(position), m_atName(identity), m_replacementCheck(new QTimer(this)),
      m_reportTimer(new QTimer(this)), m_pace(std::make_shared<ReadPace>()), m_restTimer(new QTimer(this))
{
    m_restTimer->setSingleShot(true);
    m_restTimer->setTimerType(Qt::PreciseTimer); // a late end only slows the reader further
    connect(m_restTimer, &QTimer::timeout, this, &OutputFileFollower::restEnded);
    m_reportTimer->setSingleShot(true);
    m_reportTimer->setTimerType(Qt::PreciseTimer); // never early
    // A loss whose line has not ended yet is told where it ends; and a
    // report told late (reportTold) moved the interval's end on.
    connect(m_reportTimer, &QTimer::timeout, this, [this] {
        if (!m_skipToLineEnd)
            reportDroppedWhenDue();
    });
    m_replacementCheck->setInterval(replacementCheckMs);
    connect(m_replacementCheck, &QTimer::timeout, this, &OutputFileFollower::changeTold);
    watch();
}

OutputFileFollower::~OutputFileFollower()
{
    ::close(m_folder);
}

// The watch is on the file now at the name: writes to it wake the reader, and
// so does its being linked as "<name>.1" when it is replaced.
// Without a watch that tells (no file at the name, or no inotify) the name is
// looked at on a timer instead.
void OutputFileFollower::watch()
{
    m_watched = {};
    if (m_draining) {
        delete m_watch;
        m_watch = nullptr;
        m_replacementCheck->stop();
        return; // the drain reads on by itself
    }
    const OpenedFile current(m_folder, m_path);
    // The watch moves with the name; a new one only where it cannot.
    if (!current.isOpen() || !m_watch || !m_watch->watchInstead(current.fd())) {
        delete m_watch;
        m_watch = nullptr;
    }
    if (current.isOpen()) {
        m_watched = {current.device, current.inode, current.start};
        if (!m_watch) {
            m_watch = m_changeHub ? new FileChangeWatch(current.fd(), m_changeHub, this)
                                  : new FileChangeWatch(current.fd(), FileChangeWatch::Mode::automatic, this);
            m_watch->setRestInterval(busyReadInterval);
            connect(m_watch, &FileChangeWatch::changed, this, &OutputFileFollower::changeTold);
        }
    }
    if (m_watch && m_watch->usesInotify())
        m_replacementCheck->stop();
    else if (!m_replacementCheck->isActive())
        m_replacementCheck->start();
}

bool OutputFileFollower::isCheckingOnTimer() const
{
    return m_replacementCheck->isActive();
}

OutputFileFollower::Read OutputFileFollower::readBlock()
{
    Read read = Read::lost;
    {
        const OpenedFile current(m_folder, m_path);
        m_atName = current.isOpen() ? Identity{current.device, current.inode, current.start} : Identity{};
        if (isBeingRead(current)) {
            read = readFrom(current);
        } else {
            const OpenedFile previous(m_folder, m_previousPath);
            if (isBeingRead(previous)) {
                read = readFrom(previous);
                // The file at the name is to be looked at next.
                if (read == Read::caughtUp)
                    read = Read::some;
            }
        }
    }
    // Handed out with the file closed: what the bytes set going may take a
    // while, and a file the writer moves on from meanwhile leaves the disk.
    if (read == Read::some || read == Read::caughtUp)
        emitBytes(m_block.constData(), m_block.size());
    return read;
}

// The same file, unless its start says it is a new one that was given the
// number of one deleted before. A file read since before its writer marked it
// learns its start here.
bool OutputFileFollower::isBeingRead(const OpenedFile &file)
{
    if (!isSameFile(file))
        return false;
    if (m_identity.start < 0)
        m_identity.start = file.start;
    return true;
}

bool OutputFileFollower::isSameFile(const OpenedFile &file) const
{
    return file.isOpen() && file.device == m_identity.device && file.inode == m_identity.inode
        && (m_identity.start < 0 || file.start < 0 || file.start == m_identity.start);
}

bool OutputFileFollower::hasUnread() const
{
    const OpenedFile current(m_folder, m_path);
    if (!current.isOpen())
        return false;
    // Emptied where it is: the writer empties it only to write on.
    return !isSameFile(current) || current.size != m_position;
}

// Reads up to the size the file had when it was opened, a moment ago.
OutputFileFollower::Read OutputFileFollower::readFrom(const OpenedFile &file)
{
    if (file.size < m_position)
        m_position = 0; // emptied by hand: what it holds now is new
    const qint64 wanted = qMin(file.size - m_position, maxReadPerWakeUp);
    if (wanted <= 0)
        return Read::none;
    // A reader that kept the last block holds its own copy: data() detaches.
    m_block.resize(wanted);
    if (m_beforeRead)
        m_beforeRead();
    const ssize_t got = ::pread(file.fd(), m_block.data(), size_t(wanted), m_position);
    if (got <= 0)
        return Read::none;
    // The writer empties a file where it is when it can put no fresh one in
    // its place, marks it anew and writes on into it: if that happened
    // meanwhile, what was read at the old place may be of the new filling,
    // pieces of other lines glued to the ones before. The block goes. With
    // the new mark there the file is a new one, begun where the output then
    // was, and the loss is counted by it; emptied but not marked yet, the
    // next look tells (nothing goes into it before its mark).
    const qint64 startNow = file.markedStart();
    if (file.start >= 0 && startNow >= 0 && startNow != file.start)
        return Read::lost;
    if (file.sizeNow() < m_position + got)
        return Read::none;
    // The lines beyond the block's share are read again next time.
    qint64 taken = 0;
    for (qsizetype lines = 0; lines < maxLinesPerWakeUp && taken < got; ++lines) {
        const auto *end = static_cast<const char *>(std::memchr(m_block.constData() + taken, '\n', size_t(got - taken)));
        taken = end ? end - m_block.constData() + 1 : got;
    }
    m_block.resize(taken); // keeps its room
    m_position += taken;
    return m_position == file.size ? Read::caughtUp : Read::some;
}

void OutputFileFollower::emitBytes(const char *data, qint64 size)
{
    if (m_skipToLineEnd) {
        const auto *end = static_cast<const char *>(std::memchr(data, '\n', size_t(size)));
        const qint64 skipped = end ? end - data + 1 : size;
        m_dropped += skipped;
        if (!end)
            return;
        m_skipToLineEnd = false;
        m_block.remove(0, skipped); // rare: only after a loss
        data = m_block.constData();
        size -= skipped;
        // The loss is whole now: told here, between the last line before
        // it and the first after it, unless one was told a moment ago.
        QPointer<OutputFileFollower> self(this);
        reportDroppedWhenDue();
        if (!self || size == 0)
            return;
    }
    const auto *lastEnd = static_cast<const char *>(::memrchr(data, '\n', size_t(size)));
    m_openLine = lastEnd ? size - (lastEnd - data + 1) : m_openLine + size;
    Q_EMIT bytesRead(m_block);
}

// Called with the file being read read to its end.
bool OutputFileFollower::switchToReplacement()
{
    const OpenedFile current(m_folder, m_path);
    if (!current.isOpen() || isBeingRead(current))
        return false;
    // The writer begins a file where the one before ended; a difference is a
    // whole file that came and went between two looks.
    const qint64 missed =
        current.start >= 0 && m_identity.start >= 0 ? current.start - (m_identity.start + m_position) : 0;
    if (missed > 0) {
        resumeAfterLoss();
        return true;
    }
    m_identity = {current.device, current.inode, current.start};
    m_position = 0;
    watch();
    return true;
}

void OutputFileFollower::resumeAfterLoss()
{
    const qint64 readTo = m_identity.start >= 0 ? m_identity.start + m_position : -1;
    Identity next;
    {
        // Not one older than what was read: a file emptied and marked anew
        // where it is leaves the one before it at "<name>.1".
        const OpenedFile previous(m_folder, m_previousPath);
        if (previous.isOpen() && !isBeingRead(previous)
            && (readTo < 0 || previous.start < 0 || previous.start >= readTo))
            next = {previous.device, previous.inode, previous.start};
    }
    if (next.inode == 0) {
        const OpenedFile current(m_folder, m_path);
        if (!current.isOpen() || isBeingRead(current))
            return; // nothing there to go on with; looked at again later
        next = {current.device, current.inode, current.start};
    }
    m_identity = next;
    m_position = 0;
    watch();
    // Read to the end of a file that went, and the next one begins there:
    // nothing was missed.
    if (readTo >= 0 && next.start == readTo && !m_skipToLineEnd)
        return;
    if (readTo >= 0 && next.start >= 0)
        m_dropped += qMax<qint64>(0, next.start - readTo);
    else
        m_droppedUnknown = true;
    // The cut line's start is already out: it goes, and so does its end.
    m_dropped += m_openLine;
    m_openLine = 0;
    m_skipToLineEnd = true;
    Q_EMIT discontinued();
}

void OutputFileFollower::reportDropped()
{
    m_reportTimer->stop();
    if (m_dropped == 0 && !m_droppedUnknown)
        return;
    const qint64 dropped = m_droppedUnknown ? -1 : m_dropped;
    m_dropped = 0;
    m_droppedUnknown = false;
    m_lastReport.start();
    QPointer<OutputFileFollower> self(this);
    Q_EMIT outputDropped(dropped);
    if (self && m_drainedWhenReported)
        Q_EMIT drained();
}

// At most one report per interval: what is lost meanwhile is told together,
// once the interval is over.
void OutputFileFollower::reportDroppedWhenDue()
{
    if (m_dropped == 0 && !m_droppedUnknown)
        return;
    const qint64 waited = m_lastReport.isValid() ? m_lastReport.elapsed() : m_dropReportMs;
    if (waited >= m_dropReportMs) {
        reportDropped();
        return;
    }
    if (!m_reportTimer->isActive())
        m_reportTimer->start(int(m_dropReportMs - waited));
}

void OutputFileFollower::setDropReportInterval(int ms)
{
    m_dropReportMs = ms;
}

void OutputFileFollower::setChangeHub(std::shared_ptr<FileChangeHub> hub)
{
    if (!hub)
        return;
    m_changeHub = std::move(hub);
    delete std::exchange(m_watch, nullptr);
    watch();
    // What was written since the watch before last told (its calls went
    // with it) is looked for once.
    QMetaObject::invokeMethod(this, &OutputFileFollower::changeTold, Qt::QueuedConnection);
}

void OutputFileFollower::setPace(std::shared_ptr<ReadPace> pace)
{
    if (pace)
        m_pace = std::move(pace);
}

OutputFileFollower::Read OutputFileFollower::pacedReadOnward()
{
    QPointer<OutputFileFollower> self(this);
    const ReadPace::Clock::time_point began = ReadPace::Clock::now();
    const Read read = readOnward();
    if (self)
        m_pace->spent(began, ReadPace::Clock::now());
    return read;
}

void OutputFileFollower::restEnded()
{
    (this->*m_afterRest)();
}

bool OutputFileFollower::restBefore(void (OutputFileFollower::*next)())
{
    if (!m_restTimer->isActive()) {
        ReadPace::Duration rest = m_pace->restAt(ReadPace::Clock::now());
        if (m_pauseWhile && m_pauseWhile())
            rest = std::max<ReadPace::Duration>(rest, pauseRetry);
        if (rest <= ReadPace::Duration::zero())
            return false;
        // Never early: a rest cut short would let the flood take more.
        m_restTimer->start(std::chrono::ceil<std::chrono::milliseconds>(rest));
    }
    // A drain begun meanwhile goes on from the rest's end instead.
    m_afterRest = next;
    return true;
}

// Past losses and replacements to the next block read (some or caughtUp),
// or to the end (none). What the bytes set going may delete this: callers
// look through a QPointer before they go on.
OutputFileFollower::Read OutputFileFollower::readOnward()
{
    QPointer<OutputFileFollower> self(this);
    for (int looks = 0; looks < 8; ++looks) {
        if (m_draining && drainedToItsEnd())
            break;
        const Read read = readBlock();
        if (!self || read == Read::some || read == Read::caughtUp)
            return read;
        if (read == Read::lost)
            resumeAfterLoss();
        else if (!switchToReplacement())
            break;
    }
    return Read::none;
}

// A change told while a read waits for its turn is read by that read:
// reading here as well would begin a second round of reads beside the
// first, and each change told during a backlog another, all of them taking
// their turn before anything else the loop serves.
void OutputFileFollower::changeTold()
{
    if (!m_readScheduled)
        readNew();
}

void OutputFileFollower::readNew()
{
    // A change told while the reader rests is read when the rest is over.
    if (m_draining || restBefore(&OutputFileFollower::readNew))
        return;
    QPointer<OutputFileFollower> self(this);
    const Read read = pacedReadOnward();
    if (!self)
        return;
    // The watched file left the name (moved, deleted) with nothing there to
    // go on with yet: watch what is there now, or look on a timer.
    if (!sameFile(m_atName, m_watched))
        watch();
    // More may wait; let other events in between blocks. (caughtUp: the
    // watch wakes this when there is more; a writer that writes often wakes
    // it for each write, and one more look, to find nothing, would cost
    // more than the read itself.)
    if (read == Read::some && !m_readScheduled) {
        m_readScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_readScheduled = false;
            readNew();
        });
    }
}

void OutputFileFollower::drain()
{
    if (m_draining)
        return;
    m_draining = true;
    {
        const OpenedFile current(m_folder, m_path);
        if (current.isOpen()) {
            m_drainFile = {current.device, current.inode, current.start};
            m_drainSize = current.size;
        }
    }
    // From now on only the drain reads.
    m_replacementCheck->stop();
    watch();
    QTimer::singleShot(0, this, &OutputFileFollower::drainStep);
}

// A file emptied and begun anew where it is keeps its number on the disk:
// only its start tells the last filling from one before it.
bool OutputFileFollower::drainedToItsEnd() const
{
    const bool sameFilling = sameFile(m_identity, m_drainFile)
                             && (m_identity.start < 0 || m_drainFile.start < 0 || m_identity.start == m_drainFile.start);
    return m_drainSize >= 0 && sameFilling && m_position >= m_drainSize;
}

void OutputFileFollower::drainStep()
{
    if (restBefore(&OutputFileFollower::drainStep))
        return;
    QPointer<OutputFileFollower> self(this);
    const Read read = pacedReadOnward();
    if (!self)
        return;
    if (read == Read::some || read == Read::caughtUp) {
        // One block per turn: the rest after the events that wait.
        QTimer::singleShot(0, this, &OutputFileFollower::drainStep);
        return;
    }
    // What is left untold is told before the end, once its interval is over.
    m_skipToLineEnd = false;
    m_drainedWhenReported = true;
    if (m_dropped == 0 && !m_droppedUnknown) {
        Q_EMIT drained();
        return;
    }
    reportDroppedWhenDue();
}
