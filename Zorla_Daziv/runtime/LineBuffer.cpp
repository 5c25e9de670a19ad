#include "runtime/LineBuffer.h"

#include "state/ParsedLogFields.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QTimer>

LineBuffer::LineBuffer(const QUuid &serviceId, Flush flush, QObject *parent, int intervalMs)
    : QObject(parent), m_serviceId(serviceId), m_flush(std::move(flush)), m_timer(new QTimer(this))
{
    m_timer->setInterval(intervalMs);
    connect(m_timer, &QTimer::timeout, this, &LineBuffer::flush);
    m_timer->start();
}

void LineBuffer::append(const QString &line)
{
    QMutexLocker locker(&m_lock);
    const qsizetype before = m_lines.size();
    m_lines.append(line);
    if (before >= maxHeld)
        m_lines.remove(0, dropOnOverflow);
}

qsizetype LineBuffer::heldCount() const
{
    QMutexLocker locker(&m_lock);
    return m_lines.size();
}

void LineBuffer::flush()
{
    QStringList lines;
    {
        QMutexLocker locker(&m_lock);
        if (m_lines.isEmpty())
            return;
        lines.swap(m_lines);
    }
    QList<LogEntry> entries;
    entries.reserve(lines.size());
    for (const QString &line : std::as_const(lines))
        entries.append(makeEntry(line));
    m_flush(entries);
}

LogEntry LineBuffer::makeEntry(const QString &line) const
{
    LogEntry entry;
    entry.id = QUuid::createUuid();
    entry.timestamp = QDateTime::currentDateTimeUtc();
    entry.serviceId = m_serviceId;
    entry.message = line;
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
