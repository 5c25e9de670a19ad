#pragma once

#include "runtime/OutputLines.h"

#include <QByteArray>
#include <QMutex>
#include <QStringList>

#include <deque>
#include <optional>

// What a service's output reader, on the capture thread, hands on to the
// main thread, in the order it happened: the lines of each read, losses
// told, input to send (an automatic response), and the end of the output
// once all of it was read. Nothing here is ever left out: the reader reads
// no further while it isFull(), so a main thread that falls behind leaves
// the output in the keeper's files, whose bound then drops it (counted and
// told like any other loss) instead of in memory. Safe on any thread.
class OutputHandoff
{
public:
    struct Event {
        enum class Kind { lines, dropped, input, ended };
        Kind kind = Kind::lines;
        QStringList lines;
        qint64 dropped = 0; // bytes; -1: not known
        QByteArray input;
        std::optional<PreparedLines> prepared = {}; // what the reader's preparation made of the lines
    };

    // How much may wait: the lines of this many full reads, and at most
    // this many characters.
    static constexpr qsizetype maxLines = 4 * 512;
    static constexpr qsizetype maxCharacters = 2 * 1024 * 1024;

    OutputHandoff() = default;
    OutputHandoff(qsizetype lineBound, qsizetype characterBound);

    // True when nothing waited before it: the taker is to be told.
    bool put(Event event);
    std::optional<Event> take();
    bool isFull() const;
    bool isEmpty() const;

private:
    qsizetype m_lineBound = maxLines;
    qsizetype m_characterBound = maxCharacters;
    mutable QMutex m_lock;
    std::deque<Event> m_events; // guarded by m_lock, and so are the counts
    qsizetype m_lines = 0;
    qsizetype m_characters = 0;
};
