/*
 * Holds the five configuration lists and the active profile. The constructor wires private slots
 * to the lists' added and removed signals, so the cross-list rules run whoever edits a list. The
 * setters emit only on a real change, and restore() reassigns only the lists that differ.
 */
#include "state/ConfigModel.h"

ConfigModel::ConfigModel(QObject *parent) : QObject(parent)
{
    connect(&m_services, &RecordListSignals::added, this, &ConfigModel::joinActiveProfile);
    connect(&m_services, &RecordListSignals::removed, this, &ConfigModel::leaveProfiles);
    connect(&m_profiles, &RecordListSignals::removed, this, &ConfigModel::handOverActiveProfile);
}

void ConfigModel::loadServices(const QList<ServiceConfig> &configs)
{
    QList<ServiceConfig> sorted = configs;
    // The stable sort keeps file order among equal orders: orders 1, 0, 1 for A, B, C give B, A,
    // C.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ServiceConfig &a, const ServiceConfig &b) { return a.order < b.order; });
    m_services.assign(sorted);
}

void ConfigModel::setActiveProfileId(const std::optional<QUuid> &id)
{
    // No signal when nothing changes, which restore() relies on to stay quiet for an unchanged
    // snapshot.
    if (m_activeProfileId == id)
        return;
    m_activeProfileId = id;
    Q_EMIT activeProfileIdChanged();
}

void ConfigModel::setShowAllServices(bool showAll)
{
    if (m_showAllServices == showAll)
        return;
    m_showAllServices = showAll;
    Q_EMIT showAllServicesChanged();
}

std::optional<EnvironmentProfile> ConfigModel::activeProfile() const
{
    if (!m_activeProfileId)
        return std::nullopt;
    // Nothing as well when the id names no profile in the list.
    return m_profiles.find(*m_activeProfileId);
}

QList<ProcessFilterRule> ConfigModel::enabledProcessFilterRules() const
{
    QList<ProcessFilterRule> enabled;
    for (const ProcessFilterRule &rule : m_processFilterRules) {
        if (rule.enabled)
            enabled.append(rule);
    }
    std::stable_sort(enabled.begin(), enabled.end(),
                     [](const ProcessFilterRule &a, const ProcessFilterRule &b) { return a.order < b.order; });
    return enabled;
}

ConfigModel::Snapshot ConfigModel::snapshot() const
{
    return {m_services.all(), m_profiles.all(), m_commands.all(), m_streamRules.all(), m_processFilterRules.all(),
            m_activeProfileId};
}

void ConfigModel::restore(const Snapshot &snapshot)
{
    // Comparing first means an unchanged list gets no assign() and so sends no change signal.
    const auto put = [](auto &list, const auto &records) {
        if (list.all() != records)
            list.assign(records);
    };
    put(m_services, snapshot.services);
    put(m_profiles, snapshot.profiles);
    put(m_commands, snapshot.commands);
    put(m_streamRules, snapshot.streamRules);
    put(m_processFilterRules, snapshot.processFilterRules);
    // Set after the lists, so the snapshot's choice wins over any choice the list changes
    // triggered on the way.
    setActiveProfileId(snapshot.activeProfileId);
}

void ConfigModel::joinActiveProfile(const QUuid &serviceId)
{
    if (!m_activeProfileId)
        return;
    // A stale active id that names no profile leaves everything as it is, as does a service
    // already listed.
    const qsizetype index = m_profiles.indexOf(*m_activeProfileId);
    if (index < 0 || m_profiles.at(index).serviceIds.contains(serviceId))
        return;
    // Profiles are values: a copy is changed and written back through setAt(), so the profile list
    // signals the change.
    EnvironmentProfile profile = m_profiles.at(index);
    profile.serviceIds.append(serviceId);
    m_profiles.setAt(index, profile);
}

void ConfigModel::leaveProfiles(const QUuid &serviceId)
{
    // Index by index: an observer may change the profiles between two steps.
    for (qsizetype i = 0; i < m_profiles.size(); ++i) {
        // Profiles without the service are skipped, so they send no change signal.
        if (!m_profiles.at(i).serviceIds.contains(serviceId))
            continue;
        EnvironmentProfile profile = m_profiles.at(i);
        profile.serviceIds.removeAll(serviceId);
        m_profiles.setAt(i, profile);
    }
}

void ConfigModel::handOverActiveProfile(const QUuid &removedProfileId)
{
    if (m_activeProfileId != removedProfileId)
        return;
    // Goes through the setter, so activeProfileIdChanged fires; with no profiles left the active
    // id becomes none.
    setActiveProfileId(m_profiles.isEmpty() ? std::nullopt : std::optional<QUuid>(m_profiles.at(0).id));
}
