#pragma once

#include "state/Command.h"
#include "state/EnvironmentProfile.h"
#include "state/ProcessFilterRule.h"
#include "state/RecordList.h"
#include "state/ServiceConfig.h"
#include "state/StreamRule.h"

#include <QObject>
#include <QUuid>

#include <optional>

// What the configuration files hold: the five record lists, and the
// profile bar's choice (the active profile, or every service). Main thread
// only.
//
// Each list signals on its own (RecordListSignals::changed), so a view
// connects to the list it shows. The rules that tie the lists together run
// on the edit signals of the generic lists, so they hold for every caller:
// - a service added joins the active profile (after the services' change);
// - a service removed leaves every profile that lists it (one profile
//   change for each profile that held it);
// - when the active profile is removed, the first profile left becomes
//   active, or none.
class ConfigModel : public QObject
{
    Q_OBJECT
public:
    explicit ConfigModel(QObject *parent = nullptr);

    RecordList<ServiceConfig> &services() { return m_services; }
    const RecordList<ServiceConfig> &services() const { return m_services; }
    RecordList<EnvironmentProfile> &profiles() { return m_profiles; }
    const RecordList<EnvironmentProfile> &profiles() const { return m_profiles; }
    RecordList<Command> &commands() { return m_commands; }
    const RecordList<Command> &commands() const { return m_commands; }
    RecordList<StreamRule> &streamRules() { return m_streamRules; }
    const RecordList<StreamRule> &streamRules() const { return m_streamRules; }
    RecordList<ProcessFilterRule> &processFilterRules() { return m_processFilterRules; }
    const RecordList<ProcessFilterRule> &processFilterRules() const { return m_processFilterRules; }

    // The services as read from their file: stable-sorted by order.
    void loadServices(const QList<ServiceConfig> &configs);

    const std::optional<QUuid> &activeProfileId() const { return m_activeProfileId; }
    void setActiveProfileId(const std::optional<QUuid> &id);
    std::optional<EnvironmentProfile> activeProfile() const;
    // The dashboard lists every service, whatever the active profile.
    bool showAllServices() const { return m_showAllServices; }
    void setShowAllServices(bool showAll);

    // The enabled filters, stable-sorted by order; the stored list stays.
    QList<ProcessFilterRule> enabledProcessFilterRules() const;

    // The lists and the active profile as they are, to go back to when an
    // edit cannot be saved.
    struct Snapshot {
        QList<ServiceConfig> services;
        QList<EnvironmentProfile> profiles;
        QList<Command> commands;
        QList<StreamRule> streamRules;
        QList<ProcessFilterRule> processFilterRules;
        std::optional<QUuid> activeProfileId;
    };
    Snapshot snapshot() const;
    // Puts back each list that differs (one change signal for each).
    void restore(const Snapshot &snapshot);

Q_SIGNALS:
    void activeProfileIdChanged();
    void showAllServicesChanged();

private:
    void joinActiveProfile(const QUuid &serviceId);
    void leaveProfiles(const QUuid &serviceId);
    void handOverActiveProfile(const QUuid &removedProfileId);

    RecordList<ServiceConfig> m_services;
    RecordList<EnvironmentProfile> m_profiles;
    RecordList<Command> m_commands;
    RecordList<StreamRule> m_streamRules;
    RecordList<ProcessFilterRule> m_processFilterRules;
    std::optional<QUuid> m_activeProfileId;
    bool m_showAllServices = false;
};
