#include "platform/ConsoleWriter.h"

#include "platform/Background.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Lines given to a descriptor, counted from the first to the last byte:
// a last one without its line end counts too.
qint64 lineCount(const char *data, qsizetype size)
{
    if (size <= 0)
        return 0;
    qint64 count = 0;
    for (const char *at = data, *end = data + size; at < end;) {
        const auto *found = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
        ++count;
        if (!found)
            break;
        at = found + 1;
    }
    return count;
}

// Everything, or as much as the descriptor takes before an error. A
// descriptor someone made non-blocking is waited for here, on this thread.
void writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
                return;
            continue;
        }
        if (written <= 0)
            return; // a closed reader, a full disk: the lines go
        data += written;
        size -= written;
    }
}

} // namespace

// Lines for one descriptor after another, in order: consecutive lines for
// the same descriptor are one run, written with one call.
class ConsoleWriter::Batch
{
public:
    qsizetype size() const { return qsizetype(m_bytes.size()); }
    bool isEmpty() const { return m_bytes.empty(); }

    void append(int fd, const char *data, qsizetype size)
    {
        if (size <= 0)
            return;
        m_bytes.insert(m_bytes.end(), data, data + size);
        if (m_runs.empty() || m_runs.back().fd != fd)
            m_runs.push_back({fd, 0});
        m_runs.back().end = qsizetype(m_bytes.size());
    }

    // Keeps its room for the next lines.
    void clear()
    {
        m_bytes.clear();
        m_runs.clear();
    }

    template<typename Write>
    void forEachRun(Write write) const
    {
        qsizetype begin = 0;
        for (const Run &run : m_runs) {
            write(run.fd, m_bytes.data() + begin, run.end - begin);
            begin = run.end;
        }
    }

private:
    struct Run {
        int fd;
        qsizetype end;
    };
    std::vector<char> m_bytes;
    std::vector<Run> m_runs;
};

struct ConsoleWriter::Shared {
    struct LeftOut {
        int fd;
        qint64 count;
    };

    Shared(qsizetype capacity, std::chrono::milliseconds patienceAtEnd)
        : capacity(capacity), patienceAtEnd(patienceAtEnd)
    {
    }

    // What is left out for `fd` is told by a line in the batch, before
    // anything that follows it; false when the line finds no room either.
    bool tellLeftOut(int fd, qsizetype room)
    {
        const auto found = std::find_if(leftOut.begin(), leftOut.end(), [fd](const LeftOut &l) { return l.fd == fd; });
        if (found == leftOut.end())
            return true;
        const QByteArray line = leftOutLine(found->count);
        if (line.size() > room)
            return false;
        pending.append(fd, line.constData(), line.size());
        accepted += quint64(line.size());
        leftOut.erase(found);
        return true;
    }

    void leaveOut(int fd, qint64 count)
    {
        if (count == 0)
            return;
        const auto found = std::find_if(leftOut.begin(), leftOut.end(), [fd](const LeftOut &l) { return l.fd == fd; });
        if (found == leftOut.end())
            leftOut.push_back({fd, count});
        else
            found->count += count;
    }

    // What may wait to be written; as much again may be in the batch being
    // written meanwhile.
    const qsizetype capacity;
    const std::chrono::milliseconds patienceAtEnd;
    std::mutex lock;
    std::condition_variable wake; // lines to write, or the end
    std::condition_variable progress; // lines written, or the thread ended
    Batch pending; // guarded by lock, as is everything below
    std::vector<LeftOut> leftOut; // not told yet
    quint64 accepted = 0; // bytes ever taken into the batch
    quint64 written = 0; // of those, the ones handed to their sink
    bool idle = false; // the thread waits for lines
    bool ending = false;
    bool finished = false;
};

ConsoleWriter::ConsoleWriter(qsizetype capacity, std::chrono::milliseconds patienceAtEnd)
    : m_shared(std::make_shared<Shared>(capacity, patienceAtEnd))
{
    std::thread([shared = m_shared] { run(shared); }).detach();
}

ConsoleWriter::~ConsoleWriter()
{
    // The thread ends once it has written everything held; a sink that
    // stops taking lines is given up on after a while (the thread then
    // goes with the program).
    std::unique_lock locker(m_shared->lock);
    m_shared->ending = true;
    m_shared->wake.notify_one();
    quint64 seen = m_shared->written;
    while (!m_shared->finished) {
        if (m_shared->progress.wait_for(locker, m_shared->patienceAtEnd) == std::cv_status::timeout
            && m_shared->written == seen)
            return;
        seen = m_shared->written;
    }
}

QByteArray ConsoleWriter::leftOutLine(qint64 count)
{
    return "[Console] " + QByteArray::number(count) + " lines left out: the output did not keep up\n";
}

void ConsoleWriter::write(int fd, QByteArrayView lines)
{
    if (lines.isEmpty())
        return;
    Shared &shared = *m_shared;
    std::lock_guard locker(shared.lock);
    qsizetype room = std::max<qsizetype>(0, shared.capacity - shared.pending.size());
    if (!shared.tellLeftOut(fd, room)) {
        shared.leaveOut(fd, lineCount(lines.data(), lines.size()));
    } else {
        room = std::max<qsizetype>(0, shared.capacity - shared.pending.size());
        qsizetype taken = lines.size();
        if (taken > room) {
            // The whole lines that fit; the rest is left out.
            const auto *lastEnd = static_cast<const char *>(::memrchr(lines.data(), '\n', size_t(room)));
            taken = lastEnd ? lastEnd - lines.data() + 1 : 0;
        }
        shared.pending.append(fd, lines.data(), taken);
        shared.accepted += quint64(taken);
        shared.leaveOut(fd, lineCount(lines.data() + taken, lines.size() - taken));
    }
    if (shared.idle)
        shared.wake.notify_one();
}

bool ConsoleWriter::flush(std::chrono::milliseconds patience)
{
    Shared &shared = *m_shared;
    std::unique_lock locker(shared.lock);
    // A count of lines left out not told yet is a line still to write.
    const quint64 target = shared.accepted + (shared.leftOut.empty() ? 0 : 1);
    if (shared.idle)
        shared.wake.notify_one();
    quint64 seen = shared.written;
    while (shared.written < target && !shared.finished) {
        if (shared.progress.wait_for(locker, patience) == std::cv_status::timeout && shared.written == seen)
            return false;
        seen = shared.written;
    }
    return shared.written >= target;
}

void ConsoleWriter::run(const std::shared_ptr<Shared> &shared)
{
    // Writing a thousand bytes a captured line into a file's pages costs the
    // kernel a good part of what making them costs, and from the program's
    // own share of a busy machine: at the lowest priority this thread only
    // takes time no other thread wants, and leaves lines out instead of
    // slowing down what they tell of.
    ::pthread_setname_np(::pthread_self(), threadName);
    Background::lowerThisThread();
    Batch writing;
    std::unique_lock locker(shared->lock);
    for (;;) {
        while (shared->pending.isEmpty() && shared->leftOut.empty() && !shared->ending) {
            shared->idle = true;
            shared->wake.wait(locker);
            shared->idle = false;
        }
        // What was left out after the last lines held is told after them.
        for (const Shared::LeftOut &leftOut : std::vector(shared->leftOut))
            shared->tellLeftOut(leftOut.fd, std::numeric_limits<qsizetype>::max());
        if (shared->pending.isEmpty())
            break; // ending, with everything written
        std::swap(writing, shared->pending);
        const quint64 upTo = shared->accepted;
        locker.unlock();
        writing.forEachRun(writeAll);
        writing.clear();
        locker.lock();
        shared->written = upTo;
        shared->progress.notify_all();
    }
    shared->finished = true;
    shared->progress.notify_all();
}
