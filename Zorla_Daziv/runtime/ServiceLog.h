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

// Lines read back from before the program followed them (a log file's or the
// kept output's last lines at launch): stored with the levels their words
// give, a second apart and ending a second before `now`, and handed to no rule.
inline void appendReadBack(LogStore *logs, const QUuid &serviceId, const QStringList &lines, const QDateTime &now)
{
    QList<LogEntry> entries;
    const qint64 n = lines.size();
    for (qint64 i = 0; i < n; ++i)
        entries.append(entry(serviceId, LogEntry::levelByWords(lines.at(i)), lines.at(i), now.addSecs(i - (n + 1))));
    logs->appendLogEntries(entries);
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
