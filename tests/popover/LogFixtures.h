#pragma once

#include "common/LogEntries.h"
#include "state/DazivState.h"

#include <QUuid>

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
