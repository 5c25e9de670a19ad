#pragma once

#include "state/ConfigModel.h"
#include "state/LogStore.h"
#include "state/ServiceRuns.h"

#include <QObject>

// The application's store: the owner of its three parts, divided by what
// changes together.
// - config(): what the configuration files hold (services' configurations,
//   profiles, commands, stream rules, process filters, the active profile);
//   changed by the user, the API and the migrations.
// - runs(): the run states of the services, their diagnoses and the
//   attached processes; changed by the runtime.
// - logs(): the log entries, their statistics and the rule timeline;
//   changed by log capture and the rule engine.
// Hand a class only the part it uses. Main thread only.
class DazivState : public QObject
{
    Q_OBJECT
public:
    explicit DazivState(QObject *parent = nullptr);

    ConfigModel &config() { return m_config; }
    const ConfigModel &config() const { return m_config; }
    ServiceRuns &runs() { return m_runs; }
    const ServiceRuns &runs() const { return m_runs; }
    LogStore &logs() { return m_logs; }
    const LogStore &logs() const { return m_logs; }

private:
    ConfigModel m_config;
    // Made after the configuration, so that it hears of service edits first.
    ServiceRuns m_runs;
    LogStore m_logs;
};
