#include "runtime/LocalFileTail.h"

#include "platform/Diagnostics.h"
#include "platform/HomePath.h"
#include "platform/RegularFileReader.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

LocalFileTail *LocalFileTail::open(const QString &path, LineHandler onLine, QObject *parent, bool fromStart,
                                   FileChangeWatch::Mode mode)
{
    return open(path, std::move(onLine), {}, parent, fromStart, Watching{mode, nullptr});
}

LocalFileTail *LocalFileTail::openForLines(const QString &path, LinesHandler onLines, QObject *parent, bool fromStart,
                                           FileChangeWatch::Mode mode)
{
    return open(path, {}, std::move(onLines), parent, fromStart, Watching{mode, nullptr});
}

LocalFileTail *LocalFileTail::openForLines(const QString &path, LinesHandler onLines, QObject *parent,
                                           std::shared_ptr<FileChangeHub> changes)
{
    return open(path, {}, std::move(onLines), parent, false,
                Watching{FileChangeWatch::Mode::automatic, std::move(changes)});
}

LocalFileTail *LocalFileTail::open(const QString &path, LineHandler onLine, LinesHandler onLines, QObject *parent,
                                   bool fromStart, const Watching &watching)
{
    const QString expanded = HomePath::expand(path);
    RegularFileReader::Opened opened = RegularFileReader::open(expanded, RegularFileReader::Links::follow);
    if (opened.refusal == RegularFileReader::Opened::Refusal::notRegular)
        Diagnostics::log(u"LogStream", QStringLiteral("\u26A0\uFE0F Log file not followed path=%1 reason=%2")
                                           .arg(expanded, opened.error));
    if (opened.refusal != RegularFileReader::Opened::Refusal::none)
        return nullptr;
    struct stat info {};
    if (::fstat(opened.fd.get(), &info) != 0)
        return nullptr;
    const int fd = opened.fd.release();
    const qint64 position = fromStart ? 0 : qint64(info.st_size);
    auto *tail = new LocalFileTail(fd, position, std::move(onLine), std::move(onLines), watching, parent);
    if (fromStart)
        tail->scheduleRead();
    return tail;
}

LocalFileTail::LocalFileTail(int fd, qint64 position, LineHandler onLine, LinesHandler onLines,
                             const Watching &watching, QObject *parent)
    : QObject(parent), m_fd(fd), m_position(position), m_startPosition(position), m_onLine(std::move(onLine)),
      m_onLines(std::move(onLines)),
      m_watch(watching.changes ? new FileChangeWatch(fd, watching.changes, this)
                               : new FileChangeWatch(fd, watching.mode, this))
{
    // A write told while a read is due is read by that read: reading here
    // as well would begin a second round of reads beside the first, and
    // each write during a long backlog another, all of them taking their
    // turn before anything else the loop serves.
    connect(m_watch, &FileChangeWatch::changed, this, [this] {
        if (!m_readScheduled)
            readNew();
    });
}

LocalFileTail::~LocalFileTail()
{
    delete m_watch; // before the descriptor it names goes
    ::close(m_fd);
}

void LocalFileTail::cancel()
{
    m_cancelled = true;
    m_watch->disconnect(this);
}

void LocalFileTail::scheduleRead()
{
    if (m_readScheduled)
        return;
    m_readScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_readScheduled = false;
        readNew();
    });
}

void LocalFileTail::readNew()
{
    if (m_cancelled)
        return;
    if (m_pauseWhile && m_pauseWhile()) {
        if (!m_readScheduled) {
            m_readScheduled = true;
            QTimer::singleShot(pauseRetryMs, this, [this] {
                m_readScheduled = false;
                readNew();
            });
        }
        return;
    }
    struct stat info {};
    if (::fstat(m_fd, &info) != 0)
        return;
    const qint64 size = info.st_size;
    if (size < m_position) {
        // Truncated or rewritten in place: what it holds now is new.
        m_position = 0;
        m_splitter = OutputLineSplitter();
    }
    const qint64 wanted = qMin(size - m_position, maxReadPerWakeUp);
    if (wanted <= 0)
        return;
    // A reader that kept the last block holds its own copy: data() detaches.
    m_block.resize(wanted);
    const ssize_t got = ::pread(m_fd, m_block.data(), size_t(wanted), m_position);
    if (got <= 0)
        return;
    // The lines beyond the block's share are read again next time. Only the
    // one-byte line ends are counted: CR LF counts twice, which only makes
    // the block smaller.
    qint64 taken = 0;
    for (qsizetype lines = 0; lines < maxLinesPerWakeUp && taken < got; ++lines) {
        const char *at = m_block.constData() + taken;
        const char *end = std::find_if(at, m_block.constData() + got, [](char c) {
            return c == '\n' || c == '\r' || c == '\v' || c == '\f';
        });
        taken = end - m_block.constData() + (end < m_block.constData() + got ? 1 : 0);
    }
    m_block.resize(taken); // keeps its room
    const QByteArray &bytes = m_block;
    m_position += taken;

    // Text after the last line end waits for the rest of its line.
    if (!deliver(m_splitter.feed(bytes)))
        return;
    if (m_position < size)
        scheduleRead();
}

bool LocalFileTail::deliver(const QStringList &lines)
{
    // The handler may end this tail; stop delivering then.
    QPointer<LocalFileTail> self(this);
    if (m_onLines) {
        if (!lines.isEmpty())
            m_onLines(lines);
        return self && !m_cancelled;
    }
    for (const QString &line : lines) {
        if (!self || m_cancelled)
            return false;
        m_onLine(line);
    }
    return self && !m_cancelled;
}
