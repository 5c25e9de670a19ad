/*
 * Drains an OutputHandoff on this object's thread. handedOn() starts a take only when none is
 * pending, deferred, cancelled or resting. takeNext() hands events to the handlers up to and
 * including one read's lines, then queues itself again while the handoff holds more. The ReadPace
 * decides the rests between takes, and the time the lines handlers spend is reported back to it.
 * defer, release and cancel act only through flags that each take checks on entry.
 */
#include "runtime/HandoffTaker.h"

#include <QPointer>
#include <QTimer>

HandoffTaker::HandoffTaker(std::shared_ptr<OutputHandoff> handoff, std::shared_ptr<ReadPace> pace, Handlers handlers,
                           QObject *parent)
    : QObject(parent), m_handoff(std::move(handoff)), m_pace(pace ? std::move(pace) : std::make_shared<ReadPace>()),
      m_handlers(std::move(handlers)), m_restTimer(new QTimer(this))
{
    m_restTimer->setSingleShot(true);
    m_restTimer->setTimerType(Qt::PreciseTimer); // a late end only slows the taking further
    connect(m_restTimer, &QTimer::timeout, this, &HandoffTaker::takeNext);
}

void HandoffTaker::handedOn()
{
    // Any of these means a take is already coming or must not happen, and a direct call here would
    // run ahead of it or cut a rest short.
    if (!m_cancelled && !m_deferred && !m_takeScheduled && !m_restTimer->isActive())
        takeNext();
}

void HandoffTaker::defer()
{
    m_deferred = true;
}

void HandoffTaker::release()
{
    // Releasing without an earlier defer does nothing; otherwise what waited meanwhile is taken at
    // once.
    if (!std::exchange(m_deferred, false))
        return;
    handedOn();
}

void HandoffTaker::cancel()
{
    m_cancelled = true;
    m_restTimer->stop();
}

void HandoffTaker::takeNext()
{
    using Kind = OutputHandoff::Event::Kind;
    // Cleared first: this call is the scheduled take, so a later handedOn may start the next one.
    m_takeScheduled = false;
    if (m_cancelled || m_deferred)
        return;
    const ReadPace::Duration rest = m_pace->restAt(ReadPace::Clock::now());
    if (rest > ReadPace::Duration::zero()) {
        // Never early: a rest cut short would let a flood take more.
        m_restTimer->start(std::chrono::ceil<std::chrono::milliseconds>(rest));
        return;
    }
    // A handler may delete this.
    QPointer<HandoffTaker> self(this);
    while (std::optional<OutputHandoff::Event> event = m_handoff->take()) {
        switch (event->kind) {
        case Kind::lines: {
            const ReadPace::Clock::time_point began = ReadPace::Clock::now();
            if (m_handlers.preparedLines)
                m_handlers.preparedLines(event->lines, event->prepared ? &*event->prepared : nullptr);
            else if (m_handlers.lines)
                m_handlers.lines(event->lines);
            // Only when this survived the handler, since m_pace is a member; the handling time
            // counts against the pace.
            if (self)
                m_pace->spent(began, ReadPace::Clock::now());
            break;
        }
        case Kind::dropped:
            if (m_handlers.dropped)
                m_handlers.dropped(event->dropped);
            break;
        case Kind::input:
            if (m_handlers.input)
                m_handlers.input(event->input);
            break;
        case Kind::ended:
            if (m_handlers.ended)
                m_handlers.ended();
            break;
        }
        if (!self || m_cancelled)
            return;
        if (event->kind == Kind::lines)
            break; // the next read's lines after the events that wait
    }
    if (!m_handoff->isEmpty()) {
        m_takeScheduled = true;
        QTimer::singleShot(0, this, &HandoffTaker::takeNext);
    }
}
