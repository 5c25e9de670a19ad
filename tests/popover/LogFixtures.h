#pragma once

#include "state/DazivState.h"

#include <QDateTime>
#include <QUuid>

// One log line of a source, stamped now.
inline LogEntry logLine(const QUuid &source, LogLevel level, const QString &message)
{
    LogEntry entry;
    entry.id = QUuid::createUuid();
    entry.timestamp = QDateTime::currentDateTime();
    entry.level = level;
    entry.message = message;
    entry.serviceId = source;
    return entry;
}

// A service of the given name in the store; its id.
inline QUuid addNamedService(DazivState &state, const QString &name)
{
    ServiceConfig config;
    config.id = QUuid::createUuid();
    config.name = name;
    state.config().services().append(config);
    return config.id;
}

// Gives the stored service another name, as an edit in the settings does.
inline void renameService(DazivState &state, const QUuid &id, const QString &name)
{
    ServiceConfig config = *state.config().services().find(id);
    config.name = name;
    state.config().services().replace(config);
}
