#pragma once

#include "state/DazivState.h"
#include "state/LogEntry.h"

#include <QDateTime>
#include <QUuid>

// The runtime reports its own problems as log entries of the service.
namespace ServiceLog {

inline void append(DazivState *state, const QUuid &serviceId, LogLevel level, const QString &message, const QDateTime &at)
{
    LogEntry entry;
    entry.id = QUuid::createUuid();
    entry.timestamp = at;
    entry.level = level;
    entry.message = message;
    entry.serviceId = serviceId;
    state->appendLogEntry(entry);
}

// The messages of the service's last `count` entries, oldest first.
inline QStringList recentMessages(const DazivState *state, const QUuid &serviceId, qsizetype count)
{
    QStringList messages;
    const QList<LogEntry> &entries = state->logEntries();
    for (qsizetype i = entries.size() - 1; i >= 0 && messages.size() < count; --i)
        if (entries.at(i).serviceId == serviceId)
            messages.prepend(entries.at(i).message);
    return messages;
}

} // namespace ServiceLog
