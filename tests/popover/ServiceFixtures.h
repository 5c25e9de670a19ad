#pragma once

#include "state/DazivState.h"

#include <QList>
#include <QUuid>

// Loads the services into the store and gives each the run state at its
// place; their ids, in order.
inline QList<QUuid> loadInStates(DazivState &state, const QList<ServiceConfig> &configs,
                                 const QList<ServiceRunState> &runStates)
{
    state.config().loadServices(configs);
    QList<QUuid> ids;
    for (qsizetype i = 0; i < runStates.size(); ++i) {
        ids.append(configs.at(i).id);
        state.runs().setRunState(configs.at(i).id, runStates.at(i));
    }
    return ids;
}

// Loads one service per run state into the store and sets the states.
inline QList<QUuid> loadServicesInStates(DazivState &state, const QList<ServiceRunState> &runStates)
{
    QList<ServiceConfig> configs;
    for (qsizetype i = 0; i < runStates.size(); ++i) {
        ServiceConfig config;
        config.id = QUuid::createUuid();
        config.name = QStringLiteral("service %1").arg(i);
        config.order = i;
        configs.append(config);
    }
    return loadInStates(state, configs, runStates);
}
