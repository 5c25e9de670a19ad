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
//
// With a preparation, what the reader puts waits for it first: one stage
// (HandoffPreparer, on a thread of its own) works out what the preparation
// makes of each read's lines and passes every event on in order, so that
// reading and preparing run side by side and a flood goes at the pace of
// the slower of the two. The bound holds for both stages together.
class OutputHandoff
{
public:
    struct Event {
        enum class Kind { lines, dropped, input, ended };
        Kind kind = Kind::lines;
        QStringList lines;
        qint64 dropped = 0; // bytes; -1: not known
        QByteArray input;
        std::optional<PreparedLines> prepared = {}; // what the preparation made of the lines
    };

    // How much may wait: the lines of this many full reads, and at most
    // this many characters.
    static constexpr qsizetype maxLines = 4 * 512;
    static constexpr qsizetype maxCharacters = 2 * 1024 * 1024;

    explicit OutputHandoff(OutputLines::Prepare prepare = {});
    OutputHandoff(qsizetype lineBound, qsizetype characterBound, OutputLines::Prepare prepare = {});

    bool hasPreparation() const { return bool(m_prepare); }

    // True when the stage after the reader (the preparation, else the taker)
    // is to be told: nothing waited for it before.
    bool put(Event event);

    // The preparation's step: the first event that waits for it goes on to
    // the taker, its lines prepared.
    struct Step {
        bool tellTaker = false; // nothing waited for the taker before
        bool more = false; // another event waits for the preparation
    };
    Step prepareNext();

    // The taker's side.
    std::optional<Event> take();
    bool isFull() const;
    bool isEmpty() const;

private:
    qsizetype m_lineBound = maxLines;
    qsizetype m_characterBound = maxCharacters;
    const OutputLines::Prepare m_prepare;
    mutable QMutex m_lock;
    // Guarded by m_lock, and so are the counts, which hold the events of
    // both queues and the one being prepared.
    std::deque<Event> m_unprepared;
    std::deque<Event> m_events; // for the taker
    bool m_preparationDue = false; // told, and not yet out of events
    qsizetype m_lines = 0;
    qsizetype m_characters = 0;
};
