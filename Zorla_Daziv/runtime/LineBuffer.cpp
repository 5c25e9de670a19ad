/*
 * Wraps a LineBatchQueue sized by the class bounds and, on each of its hand-ons, turns every
 * waiting line into a LogEntry for this service before calling the flush function with the whole
 * batch; append, flush and waitingCount pass straight to the queue.
 */
#include "runtime/LineBuffer.h"

#include "platform/FreshId.h"
#include "runtime/LineBatchQueue.h"
#include "state/ParsedLogFields.h"

#include <QDateTime>

LineBuffer::LineBuffer(const QUuid &serviceId, Flush flush, QObject *parent, int intervalMs)
    : QObject(parent), m_serviceId(serviceId)
{
    // Runs where the queue delivers, on this object's thread, and keeps the lines' order in the
    // entry list.
    const auto deliver = [this, flush = std::move(flush)](const QStringList &lines) {
        QList<LogEntry> entries;
        entries.reserve(lines.size());
        for (const QString &line : lines)
            entries.append(makeEntry(line));
        flush(entries);
    };
    m_queue = new LineBatchQueue({maxWaiting, dropOnOverflow}, intervalMs, deliver, this);
}

void LineBuffer::append(const QString &line)
{
    m_queue->append(line);
}

qsizetype LineBuffer::waitingCount() const
{
    return m_queue->waitingCount();
}

void LineBuffer::flush()
{
    m_queue->flush();
}

LogEntry LineBuffer::makeEntry(const QString &line) const
{
    LogEntry entry;
    entry.id = FreshId::make();
    entry.timestamp = QDateTime::currentDateTimeUtc();
    entry.serviceId = m_serviceId;
    entry.message = line;
    // Parsed: the level comes from the parsed type, and an empty subsystem or category leaves the
    // entry's default.
    if (const std::optional<ParsedLogFields> fields = ParsedLogFields::parse(line)) {
        entry.level = LogEntry::levelFor(fields->osLevel);
        entry.osLevel = fields->osLevel;
        if (!fields->subsystem.isEmpty())
            entry.subsystem = fields->subsystem;
        if (!fields->category.isEmpty())
            entry.category = fields->category;
    } else {
        entry.level = LogEntry::unifiedLogLevelByWords(line);
    }
    return entry;
}
