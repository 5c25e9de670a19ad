/*
 * Test helpers for the dashboard tests. loadNamedServices makes one service per requested run
 * state, each with a fresh id, a numbered name, a port counting up from 8000 and a local URL on
 * that port, and passes them to loadInStates. ActionLog hands out a DashboardActions in which
 * every callback appends a line describing the call to calls, so a test can check which actions
 * fired, with what, and in what order.
 */
#pragma once

#include "ServiceFixtures.h"
#include "popover/dashboard/DashboardActions.h"
#include "state/DazivState.h"

#include <QList>
#include <QString>
#include <QUuid>

// Services with names "name 0", "name 1", ... and the given run states.
inline QList<QUuid> loadNamedServices(DazivState &state, const QList<ServiceRunState> &runStates,
                                      const QString &name = QStringLiteral("svc"))
{
    QList<ServiceConfig> configs;
    for (qsizetype i = 0; i < runStates.size(); ++i) {
        ServiceConfig config;
        config.id = QUuid::createUuid();
        config.name = QStringLiteral("%1 %2").arg(name).arg(i);
        config.port = 8000 + i;
        config.url = QStringLiteral("http://127.0.0.1:%1").arg(config.port);
        config.order = i;
        configs.append(config);
    }
    return loadInStates(state, configs, runStates);
}

// What the dashboard asked for, in order: "start <id>", "fix <command>", ...
struct ActionLog {
    QStringList calls;

    DashboardActions actions()
    {
        DashboardActions a;
        // The returned callbacks capture this, so the ActionLog must outlive the DashboardActions
        // built here.
        const auto record = [this](const char *verb) {
            return [this, verb](const QUuid &id) { calls << QStringLiteral("%1 %2").arg(QLatin1String(verb), id.toString()); };
        };
        a.startService = record("start");
        a.stopService = record("stop");
        a.restartService = record("restart");
        a.openInBrowser = record("browser");
        a.openInTerminal = record("terminal");
        a.openInEditor = record("editor");
        a.copyURL = record("copyURL");
        a.applyProfile = record("profile");
        a.detachProcess = record("detach");
        a.applyFix = [this](const QString &command, const ServiceConfig &config) {
            calls << QStringLiteral("fix %1 %2").arg(command, config.id.toString());
        };
        a.copyText = [this](const QString &text) { calls << QStringLiteral("copy %1").arg(text); };
        a.openURL = [this](const QString &url) { calls << QStringLiteral("open %1").arg(url); };
        return a;
    }
};
