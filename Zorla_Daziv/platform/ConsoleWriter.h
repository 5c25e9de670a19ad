#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <chrono>
#include <functional>
#include <memory>

// Writes whole lines to descriptors (standard output, standard error) from a
// thread of its own, so no caller waits for a slow reader: a file on a slow
// disk, the journal, a pipe nobody reads. What waits is kept in a bounded
// buffer; lines that find no room in it are left out whole, and where they
// would have been the descriptor gets "[Console] <n> lines left out: the
// output did not keep up" instead. Lines keep the order they were given in,
// across descriptors too. The thread runs at the program's priority: at a
// lower one it would keep the main thread waiting whenever it is descheduled
// inside the allocator or the kernel's map of the process's memory, whose
// locks every thread shares; while the output does not keep up, lines are
// left out rather than the program slowed down.
//
// write() may be called from any thread and returns at once: it never waits
// for the writing thread, which a busy machine may keep from running for a
// long while.
class ConsoleWriter
{
public:
    // Room for the lines of a burst: at the shipped rules' thousand bytes
    // per captured line, two thousand lines.
    static constexpr qsizetype defaultCapacity = 2 * 1024 * 1024;
    // How long the end waits for a sink that takes nothing more: a reader
    // that stopped reading must not keep the program from ending.
    static constexpr std::chrono::milliseconds endPatience{3000};
    // The writing thread's name, as tools that list threads show it.
    static constexpr const char *threadName = "console-writer";

    // `whileTaken` is called on the writing thread each time it has taken
    // lines to write, before it writes them: tests hold the thread there.
    explicit ConsoleWriter(qsizetype capacity = defaultCapacity,
                           std::chrono::milliseconds patienceAtEnd = endPatience,
                           std::function<void()> whileTaken = {});
    // Writes what is buffered first, giving up on a sink that takes nothing for
    // `patienceAtEnd`.
    ~ConsoleWriter();
    ConsoleWriter(const ConsoleWriter &) = delete;
    ConsoleWriter &operator=(const ConsoleWriter &) = delete;

    // `lines` is one or more lines, each ending in "\n" (a last one without
    // it is taken as a line all the same).
    void write(int fd, QByteArrayView lines);
    // Waits until what was written before the call has gone to its sink (or
    // could not be written), as long as the sink takes something at least
    // every `patience`; false when it gave up.
    bool flush(std::chrono::milliseconds patience = endPatience);

    // The line that stands for `count` lines left out.
    static QByteArray leftOutLine(qint64 count);

private:
    class Batch;
    struct Shared;
    // The next batch to write; null once ending with nothing left.
    static Batch *takeOrWait(Shared &shared);
    static void run(const std::shared_ptr<Shared> &shared);

    // Kept by the thread as well: a thread given up on at the end (its sink
    // never took its last lines) still has what it works on.
    std::shared_ptr<Shared> m_shared;
};
