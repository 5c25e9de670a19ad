#include "platform/ConsoleWriter.h"


#include <algorithm>
#include <atomic>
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
// the same descriptor are one run, written with one call. Lines that found
// no room in it are counted, to be told after what it holds.
class ConsoleWriter::Batch
{
public:
    qsizetype size() const { return qsizetype(m_bytes.size()); }

    // The callers' writes, counted from the first, that went into it.
    quint64 upTo = 0;

    void append(int fd, const char *data, qsizetype size)
    {
        if (size <= 0)
            return;
        m_bytes.insert(m_bytes.end(), data, data + size);
        if (m_runs.empty() || m_runs.back().fd != fd)
            m_runs.push_back({fd, 0});
        m_runs.back().end = qsizetype(m_bytes.size());
    }

    // What is left out for `fd` is told by a line in the batch, before
    // anything that follows it; false when the line finds no room either.
    bool tellLeftOut(int fd, qsizetype room)
    {
        const auto found = std::find_if(m_leftOut.begin(), m_leftOut.end(), [fd](const LeftOut &l) { return l.fd == fd; });
        if (found == m_leftOut.end())
            return true;
        const QByteArray line = leftOutLine(found->count);
        if (line.size() > room)
            return false;
        append(fd, line.constData(), line.size());
        m_leftOut.erase(found);
        return true;
    }

    // What was left out after the last lines buffered is told after them.
    void tellAllLeftOut()
    {
        while (!m_leftOut.empty())
            tellLeftOut(m_leftOut.front().fd, std::numeric_limits<qsizetype>::max());
    }

    void leaveOut(int fd, qint64 count)
    {
        if (count == 0)
            return;
        const auto found = std::find_if(m_leftOut.begin(), m_leftOut.end(), [fd](const LeftOut &l) { return l.fd == fd; });
        if (found == m_leftOut.end())
            m_leftOut.push_back({fd, count});
        else
            found->count += count;
    }

    // Keeps its room for the next lines.
    void clear()
    {
        m_bytes.clear();
        m_runs.clear();
        m_leftOut.clear();
        upTo = 0;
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
    struct LeftOut {
        int fd;
        qint64 count;
    };
    std::vector<char> m_bytes;
    std::vector<Run> m_runs;
    std::vector<LeftOut> m_leftOut; // not told yet
};

// On a busy machine the writing thread may wait long for its turn at any
// point: it never holds anything a caller waits for. Callers hand their lines over in a batch the thread takes whole
// with an atomic exchange; the lock is theirs alone.
struct ConsoleWriter::Shared {
    Shared(qsizetype capacity, std::chrono::milliseconds patienceAtEnd, std::function<void()> taken)
        : capacity(capacity), patienceAtEnd(patienceAtEnd), taken(std::move(taken))
    {
    }
    ~Shared()
    {
        delete pending.load();
        delete spare.load();
    }
    Shared(const Shared &) = delete;
    Shared &operator=(const Shared &) = delete;

    // What may wait to be written; as much again may be in the batch being
    // written meanwhile.
    const qsizetype capacity;
    const std::chrono::milliseconds patienceAtEnd;
    const std::function<void()> taken;

    std::mutex callers; // between callers only
    quint64 calls = 0; // guarded by callers
    // The batch callers fill. Whoever holds it has exchanged it for null:
    // a caller while it adds its lines, the thread once it took it.
    std::atomic<Batch *> pending{nullptr};
    // A batch written and emptied, for the callers' next lines.
    std::atomic<Batch *> spare{nullptr};
    std::atomic<quint32> handedOver{0}; // changes with every batch handed over, and at the end
    std::atomic<bool> idle{false}; // the thread waits for a change of handedOver
    std::atomic<bool> ending{false};

    // The thread's progress, for those who wait for it.
    std::mutex progressLock;
    std::condition_variable progress; // lines written, or the thread ended
    quint64 written = 0; // guarded by progressLock: the calls whose lines went to their sink
    bool finished = false; // guarded by progressLock
};

ConsoleWriter::ConsoleWriter(qsizetype capacity, std::chrono::milliseconds patienceAtEnd,
                             std::function<void()> whileTaken)
    : m_shared(std::make_shared<Shared>(capacity, patienceAtEnd, std::move(whileTaken)))
{
    std::thread([shared = m_shared] { run(shared); }).detach();
}

ConsoleWriter::~ConsoleWriter()
{
    // The thread ends once it has written everything buffered; a sink that
    // stops taking lines is given up on after a while (the thread then
    // goes with the program).
    Shared &shared = *m_shared;
    shared.ending.store(true);
    shared.handedOver.fetch_add(1);
    shared.handedOver.notify_one();
    std::unique_lock locker(shared.progressLock);
    quint64 seen = shared.written;
    while (!shared.finished) {
        if (shared.progress.wait_for(locker, shared.patienceAtEnd) == std::cv_status::timeout && shared.written == seen)
            return;
        seen = shared.written;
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
    std::lock_guard locker(shared.callers);
    // The thread took the one before: a new one, in the room of the last
    // one written where there is one.
    Batch *batch = shared.pending.exchange(nullptr);
    if (!batch)
        batch = shared.spare.exchange(nullptr);
    if (!batch)
        batch = new Batch;
    qsizetype room = std::max<qsizetype>(0, shared.capacity - batch->size());
    if (!batch->tellLeftOut(fd, room)) {
        batch->leaveOut(fd, lineCount(lines.data(), lines.size()));
    } else {
        room = std::max<qsizetype>(0, shared.capacity - batch->size());
        qsizetype taken = lines.size();
        if (taken > room) {
            // The whole lines that fit; the rest is left out.
            const auto *lastEnd = static_cast<const char *>(::memrchr(lines.data(), '\n', size_t(room)));
            taken = lastEnd ? lastEnd - lines.data() + 1 : 0;
        }
        batch->append(fd, lines.data(), taken);
        batch->leaveOut(fd, lineCount(lines.data() + taken, lines.size() - taken));
    }
    batch->upTo = ++shared.calls;
    shared.pending.store(batch);
    shared.handedOver.fetch_add(1);
    if (shared.idle.load())
        shared.handedOver.notify_one();
}

bool ConsoleWriter::flush(std::chrono::milliseconds patience)
{
    Shared &shared = *m_shared;
    quint64 target = 0;
    {
        std::lock_guard locker(shared.callers);
        target = shared.calls;
    }
    std::unique_lock locker(shared.progressLock);
    quint64 seen = shared.written;
    while (shared.written < target && !shared.finished) {
        if (shared.progress.wait_for(locker, patience) == std::cv_status::timeout && shared.written == seen)
            return false;
        seen = shared.written;
    }
    return shared.written >= target;
}

ConsoleWriter::Batch *ConsoleWriter::takeOrWait(Shared &shared)
{
    for (;;) {
        if (Batch *batch = shared.pending.exchange(nullptr))
            return batch;
        // Looked at again once it says it waits: a caller that saw it busy
        // handed its batch over before that.
        shared.idle.store(true);
        const quint32 seen = shared.handedOver.load();
        const bool ending = shared.ending.load();
        Batch *batch = shared.pending.exchange(nullptr);
        if (!batch && !ending)
            shared.handedOver.wait(seen);
        shared.idle.store(false);
        if (batch || ending)
            return batch; // null: ending, with everything written
    }
}

void ConsoleWriter::run(const std::shared_ptr<Shared> &shared)
{
    ::pthread_setname_np(::pthread_self(), threadName);
    while (Batch *batch = takeOrWait(*shared)) {
        if (shared->taken)
            shared->taken();
        batch->tellAllLeftOut();
        batch->forEachRun(writeAll);
        const quint64 upTo = batch->upTo;
        batch->clear();
        delete shared->spare.exchange(batch);
        {
            std::lock_guard locker(shared->progressLock);
            shared->written = upTo;
        }
        shared->progress.notify_all();
    }
    std::lock_guard locker(shared->progressLock);
    shared->finished = true;
    shared->progress.notify_all();
}
