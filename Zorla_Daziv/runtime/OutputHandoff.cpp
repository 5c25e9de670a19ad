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

OutputHandoff::OutputHandoff(qsizetype lineBound, qsizetype characterBound)
    : m_lineBound(lineBound), m_characterBound(characterBound)
{
}

bool OutputHandoff::put(Event event)
{
    const qsizetype lines = event.lines.size();
    const qsizetype characters = charactersOf(event.lines);
    QMutexLocker locker(&m_lock);
    const bool wasEmpty = m_events.empty();
    m_events.push_back(std::move(event));
    m_lines += lines;
    m_characters += characters;
    return wasEmpty;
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
