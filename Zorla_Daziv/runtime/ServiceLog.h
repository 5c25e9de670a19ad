#pragma once

#include "platform/FreshId.h"
#include "state/LogEntry.h"
#include "state/LogStore.h"

#include <QDateTime>
#include <QUuid>

// The runtime reports its own problems as log entries of the service.
namespace ServiceLog {

inline LogEntry entry(const QUuid &serviceId, LogLevel level, const QString &message, const QDateTime &at)
{
    LogEntry made;
    made.id = FreshId::make();
    made.timestamp = at;
    made.level = level;
    made.message = message;
    made.serviceId = serviceId;
    return made;
}

inline void append(LogStore *logs, const QUuid &serviceId, LogLevel level, const QString &message, const QDateTime &at)
{
    logs->appendLogEntry(entry(serviceId, level, message, at));
}

// The messages of the service's last `count` entries, oldest first.
inline QStringList recentMessages(const LogStore *logs, const QUuid &serviceId, qsizetype count)
{
    QStringList messages;
    const QList<LogEntry> &entries = logs->logEntries();
    for (qsizetype i = entries.size() - 1; i >= 0 && messages.size() < count; --i)
        if (entries.at(i).serviceId == serviceId)
            messages.prepend(entries.at(i).message);
    return messages;
}

} // namespace ServiceLog
