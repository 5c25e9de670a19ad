#pragma once

#include "state/LogEntry.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QUuid>

// A log line of a service, stamped now.
inline LogEntry makeEntry(const QUuid &serviceId, const QString &message, LogLevel level = LogLevel::info)
{
    LogEntry entry;
    entry.id = QUuid::createUuid();
    entry.timestamp = QDateTime::currentDateTimeUtc();
    entry.level = level;
    entry.message = message;
    entry.serviceId = serviceId;
    return entry;
}

// The messages of the entries, in order.
inline QStringList messagesOf(const QList<LogEntry> &entries)
{
    QStringList messages;
    for (const LogEntry &entry : entries)
        messages << entry.message;
    return messages;
}
