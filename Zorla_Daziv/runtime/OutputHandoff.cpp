#include "runtime/OutputHandoff.h"

#include <QMutexLocker>

namespace {

qsizetype charactersOf(const QStringList &lines)
{
    qsizetype characters = 0;
    for (const QString &line : lines)
        characters += line.size();
    return characters;
}

} // namespace

OutputHandoff::OutputHandoff(OutputLines::Prepare prepare) : m_prepare(std::move(prepare)) {}

OutputHandoff::OutputHandoff(qsizetype lineBound, qsizetype characterBound, OutputLines::Prepare prepare)
    : m_lineBound(lineBound), m_characterBound(characterBound), m_prepare(std::move(prepare))
{
}

bool OutputHandoff::put(Event event)
{
    const qsizetype lines = event.lines.size();
    const qsizetype characters = charactersOf(event.lines);
    QMutexLocker locker(&m_lock);
    m_lines += lines;
    m_characters += characters;
    if (m_prepare) {
        // Every event, so that none passes the lines before it.
        m_unprepared.push_back(std::move(event));
        return !std::exchange(m_preparationDue, true);
    }
    const bool wasEmpty = m_events.empty();
    m_events.push_back(std::move(event));
    return wasEmpty;
}

OutputHandoff::Step OutputHandoff::prepareNext()
{
    QMutexLocker locker(&m_lock);
    if (m_unprepared.empty()) {
        m_preparationDue = false;
        return {};
    }
    Event event = std::move(m_unprepared.front());
    m_unprepared.pop_front();
    // The next step takes the next event only once this one is passed on:
    // there is one preparation at a time, and events keep their order.
    locker.unlock();
    if (event.kind == Event::Kind::lines)
        event.prepared = m_prepare(event.lines);
    locker.relock();
    Step step;
    step.tellTaker = m_events.empty();
    m_events.push_back(std::move(event));
    step.more = !m_unprepared.empty();
    m_preparationDue = step.more;
    return step;
}

// GCC 12 takes the prepared lines of an event moved out of the queue for
// uninitialized (an optional within an optional); they are not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::optional<OutputHandoff::Event> OutputHandoff::take()
{
    QMutexLocker locker(&m_lock);
    if (m_events.empty())
        return std::nullopt;
    Event event = std::move(m_events.front());
    m_events.pop_front();
    m_lines -= event.lines.size();
    m_characters -= charactersOf(event.lines);
    return event;
}
#pragma GCC diagnostic pop

bool OutputHandoff::isFull() const
{
    QMutexLocker locker(&m_lock);
    return m_lines >= m_lineBound || m_characters >= m_characterBound;
}

bool OutputHandoff::isEmpty() const
{
    QMutexLocker locker(&m_lock);
    return m_events.empty();
}
