#include "state/DazivState.h"

#include "state/AttachedProcess.h"
#include "state/Command.h"
#include "state/DiagnosticResult.h"
#include "state/EnvironmentProfile.h"
#include "state/LogAnalytics.h"
#include "state/LogEntry.h"
#include "state/ProcessFilterRule.h"
#include "state/ServiceConfig.h"
#include "state/ServiceStatus.h"
#include "state/StreamRule.h"
#include "state/TimelineEntry.h"

#include <QDateTime>

#include <algorithm>

namespace {

template <typename T>
bool assignIfChanged(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

template <typename T>
bool replaceFirstById(QList<T> &list, const T &value)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).id == value.id) {
            list[i] = value;
            return true;
        }
    }
    return false;
}

template <typename T>
qsizetype removeAllById(QList<T> &list, const QUuid &id)
{
    return list.removeIf([&id](const T &element) { return element.id == id; });
}

// Moves one element of the order-sorted copy of `list` and renumbers every
// `order` after its new position. False, with the list untouched, for
// positions out of range or equal.
template <typename T, typename OrderOf>
bool reorder(QList<T> &list, qint64 from, qint64 to, OrderOf orderOf)
{
    const qint64 count = list.size();
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return false;
    QList<T> sorted = list;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&orderOf](const T &a, const T &b) { return orderOf(a) < orderOf(b); });
    T moved = sorted.takeAt(qsizetype(from));
    sorted.insert(qsizetype(to), std::move(moved));
    for (qsizetype i = 0; i < sorted.size(); ++i)
        orderOf(sorted[i]) = i;
    list = std::move(sorted);
    return true;
}

ServiceStatus freshStatus(const ServiceConfig &config)
{
    return ServiceStatus(config);
}

} // namespace

struct DazivState::Data
{
    QList<ServiceStatus> services;
    QList<EnvironmentProfile> profiles;
    std::optional<QUuid> activeProfileId;
    QList<Command> commands;
    QList<AttachedProcess> attachedProcesses;
    QList<StreamRule> streamRules;
    QList<ProcessFilterRule> processFilterRules;
    QHash<QUuid, DiagnosticResult> diagnostics;
    QList<TimelineEntry> timelineEntries;
    QSet<QUuid> selectedTimelineServiceIds;
    QSet<QUuid> selectedTimelineRuleIds;
    bool isPopoverExpanded = false;
    LogAnalytics logAnalytics;
    quint64 analyticsRevision = 0;
    QList<LogEntry> logEntries;
    std::optional<QUuid> selectedLogServiceId;

    // Beside logEntries, index for index: the sequence number of each entry.
    QList<quint64> logSequences;
    quint64 lastLogSequence = 0;
    // Entries per service in logEntries, so that an append needs no scan.
    QHash<QUuid, qsizetype> logCountByService;

    qsizetype indexOfService(const QUuid &id) const
    {
        for (qsizetype i = 0; i < services.size(); ++i) {
            if (services.at(i).config.id == id)
                return i;
        }
        return -1;
    }

    // One step of a service operation: finds the service again (an observer
    // of the previous step's signal may have changed the list), applies
    // `change` and signals when it reports a change. False when the service
    // is gone.
    template <typename Change>
    bool step(DazivState *q, const QUuid &id, Change change)
    {
        const qsizetype index = indexOfService(id);
        if (index < 0)
            return false;
        if (change(services[index]))
            Q_EMIT q->servicesChanged();
        return true;
    }

    void forgetLogCounts(qsizetype from, qsizetype to)
    {
        for (qsizetype i = from; i < to; ++i) {
            const auto it = logCountByService.find(logEntries.at(i).serviceId);
            if (it != logCountByService.end() && --it.value() <= 0)
                logCountByService.erase(it);
        }
    }

    // Removes, in one pass that keeps the order of the rest, the first
    // `limit` entries of the service (all of them for a negative limit).
    qsizetype removeLogEntriesOf(const QUuid &serviceId, qsizetype limit)
    {
        const qsizetype size = logEntries.size();
        qsizetype read = 0;
        while (read < size && logEntries.at(read).serviceId != serviceId)
            ++read;
        if (read == size)
            return 0;
        LogEntry *entries = logEntries.data();
        quint64 *sequences = logSequences.data();
        qsizetype write = read;
        qsizetype removed = 0;
        for (; read < size; ++read) {
            if ((limit < 0 || removed < limit) && entries[read].serviceId == serviceId) {
                ++removed;
                continue;
            }
            if (write != read) {
                entries[write] = std::move(entries[read]);
                sequences[write] = sequences[read];
            }
            ++write;
        }
        logEntries.resize(write);
        logSequences.resize(write);
        const auto it = logCountByService.find(serviceId);
        if (it != logCountByService.end()) {
            it.value() -= removed;
            if (it.value() <= 0)
                logCountByService.erase(it);
        }
        return removed;
    }
};

DazivState::DazivState(QObject *parent) : QObject(parent), d(std::make_unique<Data>()) {}

DazivState::~DazivState() = default;

// --- Services -----------------------------------------------------------------

const QList<ServiceStatus> &DazivState::services() const
{
    return d->services;
}

void DazivState::addService(const ServiceConfig &config)
{
    d->services.append(freshStatus(config));
    Q_EMIT servicesChanged();

    if (!d->activeProfileId)
        return;
    for (EnvironmentProfile &profile : d->profiles) {
        if (profile.id != *d->activeProfileId)
            continue;
        if (!profile.serviceIds.contains(config.id)) {
            profile.serviceIds.append(config.id);
            Q_EMIT profilesChanged();
        }
        return;
    }
}

void DazivState::updateServiceConfig(const ServiceConfig &config)
{
    const qsizetype index = d->indexOfService(config.id);
    if (index < 0)
        return;
    const ServiceStatus &old = d->services.at(index);
    ServiceStatus status = freshStatus(config);
    status.runState = old.runState;
    status.pid = old.pid;
    status.startedAt = old.startedAt;
    status.lastHealthCheck = old.lastHealthCheck;
    status.lastHealthCheckOK = old.lastHealthCheckOK;
    status.healthCheckLatencyMs = old.healthCheckLatencyMs;
    status.consecutiveFailures = old.consecutiveFailures;
    status.lanReachable = old.lanReachable;
    status.lastLanCheck = old.lastLanCheck;
    d->services[index] = std::move(status);
    Q_EMIT servicesChanged();
}

void DazivState::removeService(const QUuid &id)
{
    const qsizetype removed =
        d->services.removeIf([&id](const ServiceStatus &status) { return status.config.id == id; });
    if (removed > 0)
        Q_EMIT servicesChanged();
    for (qsizetype i = 0; i < d->profiles.size(); ++i) {
        if (d->profiles[i].serviceIds.removeAll(id) > 0)
            Q_EMIT profilesChanged();
    }
}

void DazivState::loadServices(const QList<ServiceConfig> &configs)
{
    QList<ServiceConfig> sorted = configs;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ServiceConfig &a, const ServiceConfig &b) { return a.order < b.order; });
    QList<ServiceStatus> statuses;
    statuses.reserve(sorted.size());
    for (const ServiceConfig &config : std::as_const(sorted))
        statuses.append(freshStatus(config));
    d->services = std::move(statuses);
    Q_EMIT servicesChanged();
}

void DazivState::setRunState(const QUuid &id, ServiceRunState state, std::optional<qint32> pid)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto set = [this, &id](auto member, auto value) {
        return d->step(this, id, [&](ServiceStatus &s) { return assignIfChanged(s.*member, value); });
    };
    if (!set(&ServiceStatus::runState, state))
        return;
    if (pid && !set(&ServiceStatus::pid, pid))
        return;

    switch (state) {
    case ServiceRunState::running:
        if (d->step(this, id, [&](ServiceStatus &s) {
                return !s.startedAt && assignIfChanged(s.startedAt, std::optional<QDateTime>(now));
            }))
            removeDiagnosis(id);
        break;
    case ServiceRunState::stopped:
        if (set(&ServiceStatus::pid, std::optional<qint32>()) && set(&ServiceStatus::startedAt, std::optional<QDateTime>())
            && set(&ServiceStatus::spawnedByUs, false) && set(&ServiceStatus::consecutiveFailures, qint64(0))
            && set(&ServiceStatus::lastHealthCheckOK, std::optional<bool>())
            && set(&ServiceStatus::healthCheckLatencyMs, std::optional<qint64>())
            && set(&ServiceStatus::lanReachable, std::optional<bool>())
            && set(&ServiceStatus::lastLanCheck, std::optional<QDateTime>()))
            removeDiagnosis(id);
        break;
    case ServiceRunState::error:
        set(&ServiceStatus::pid, std::optional<qint32>()) && set(&ServiceStatus::startedAt, std::optional<QDateTime>())
            && set(&ServiceStatus::spawnedByUs, false);
        break;
    case ServiceRunState::starting:
    case ServiceRunState::stopping:
    case ServiceRunState::unknown:
        break;
    }
}

void DazivState::markSpawnedByUs(const QUuid &id)
{
    d->step(this, id, [](ServiceStatus &s) { return assignIfChanged(s.spawnedByUs, true); });
}

void DazivState::recordHealthCheck(const QUuid &id, bool ok, qint64 latencyMs)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto set = [this, &id](auto member, auto value) {
        return d->step(this, id, [&](ServiceStatus &s) { return assignIfChanged(s.*member, value); });
    };
    if (!set(&ServiceStatus::lastHealthCheck, std::optional<QDateTime>(now))
        || !set(&ServiceStatus::lastHealthCheckOK, std::optional<bool>(ok))
        || !set(&ServiceStatus::healthCheckLatencyMs, std::optional<qint64>(latencyMs)))
        return;

    if (!ok) {
        bool failed = false;
        const bool found = d->step(this, id, [&failed](ServiceStatus &s) {
            ++s.consecutiveFailures;
            failed = s.consecutiveFailures >= s.config.healthCheckFailThreshold && s.runState == ServiceRunState::running;
            return true;
        });
        if (found && failed) {
            set(&ServiceStatus::runState, ServiceRunState::error) && set(&ServiceStatus::pid, std::optional<qint32>())
                && set(&ServiceStatus::startedAt, std::optional<QDateTime>());
        }
        return;
    }

    if (!set(&ServiceStatus::consecutiveFailures, qint64(0)))
        return;
    bool becameRunning = false;
    d->step(this, id, [&becameRunning](ServiceStatus &s) {
        const ServiceRunState state = s.runState;
        const bool moves = s.config.type == ServiceType::remote
            ? (state == ServiceRunState::stopped || state == ServiceRunState::starting || state == ServiceRunState::error
               || state == ServiceRunState::unknown)
            : (state == ServiceRunState::starting || state == ServiceRunState::unknown);
        if (!moves)
            return false;
        s.runState = ServiceRunState::running;
        becameRunning = true;
        return true;
    });
    if (becameRunning) {
        d->step(this, id, [&now](ServiceStatus &s) {
            return !s.startedAt && assignIfChanged(s.startedAt, std::optional<QDateTime>(now));
        });
    }
}

void DazivState::setLanReachable(const QUuid &id, bool reachable)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    d->step(this, id, [reachable](ServiceStatus &s) { return assignIfChanged(s.lanReachable, std::optional<bool>(reachable)); })
        && d->step(this, id, [&now](ServiceStatus &s) {
               return assignIfChanged(s.lastLanCheck, std::optional<QDateTime>(now));
           });
}

std::optional<ServiceConfig> DazivState::serviceConfig(const QUuid &id) const
{
    const qsizetype index = d->indexOfService(id);
    if (index < 0)
        return std::nullopt;
    return d->services.at(index).config;
}

std::optional<ServiceStatus> DazivState::serviceStatus(const QUuid &id) const
{
    const qsizetype index = d->indexOfService(id);
    if (index < 0)
        return std::nullopt;
    return d->services.at(index);
}

OverallState DazivState::overallState() const
{
    bool allRunning = true;
    bool allStopped = true;
    for (const ServiceStatus &status : std::as_const(d->services)) {
        const EffectiveServiceState state = status.effectiveState();
        if (state != EffectiveServiceState::running)
            allRunning = false;
        if (state != EffectiveServiceState::stopped && state != EffectiveServiceState::error)
            allStopped = false;
    }
    if (allRunning)
        return OverallState::allRunning;
    if (allStopped)
        return OverallState::allStopped;
    return OverallState::mixed;
}

qint64 DazivState::runningCount() const
{
    return std::count_if(d->services.cbegin(), d->services.cend(), [](const ServiceStatus &status) {
        return status.effectiveState() == EffectiveServiceState::running;
    });
}

// --- Profiles -----------------------------------------------------------------

const QList<EnvironmentProfile> &DazivState::profiles() const
{
    return d->profiles;
}

void DazivState::setProfiles(const QList<EnvironmentProfile> &profiles)
{
    d->profiles = profiles;
    Q_EMIT profilesChanged();
}

void DazivState::appendProfile(const EnvironmentProfile &profile)
{
    d->profiles.append(profile);
    Q_EMIT profilesChanged();
}

bool DazivState::replaceProfile(const EnvironmentProfile &profile)
{
    if (!replaceFirstById(d->profiles, profile))
        return false;
    Q_EMIT profilesChanged();
    return true;
}

qsizetype DazivState::removeProfile(const QUuid &id)
{
    const qsizetype removed = removeAllById(d->profiles, id);
    if (removed > 0)
        Q_EMIT profilesChanged();
    if (d->activeProfileId == id)
        setActiveProfileId(d->profiles.isEmpty() ? std::nullopt : std::optional<QUuid>(d->profiles.first().id));
    return removed;
}

const std::optional<QUuid> &DazivState::activeProfileId() const
{
    return d->activeProfileId;
}

void DazivState::setActiveProfileId(const std::optional<QUuid> &id)
{
    if (assignIfChanged(d->activeProfileId, id))
        Q_EMIT activeProfileIdChanged();
}

std::optional<EnvironmentProfile> DazivState::activeProfile() const
{
    if (!d->activeProfileId)
        return std::nullopt;
    for (const EnvironmentProfile &profile : std::as_const(d->profiles)) {
        if (profile.id == *d->activeProfileId)
            return profile;
    }
    return std::nullopt;
}

// --- Commands -----------------------------------------------------------------

const QList<Command> &DazivState::commands() const
{
    return d->commands;
}

void DazivState::setCommands(const QList<Command> &commands)
{
    d->commands = commands;
    Q_EMIT commandsChanged();
}

void DazivState::appendCommand(const Command &command)
{
    d->commands.append(command);
    Q_EMIT commandsChanged();
}

bool DazivState::replaceCommand(const Command &command)
{
    if (!replaceFirstById(d->commands, command))
        return false;
    Q_EMIT commandsChanged();
    return true;
}

qsizetype DazivState::removeCommand(const QUuid &id)
{
    const qsizetype removed = removeAllById(d->commands, id);
    if (removed > 0)
        Q_EMIT commandsChanged();
    return removed;
}

// --- Attached processes -------------------------------------------------------

const QList<AttachedProcess> &DazivState::attachedProcesses() const
{
    return d->attachedProcesses;
}

void DazivState::setAttachedProcesses(const QList<AttachedProcess> &processes)
{
    d->attachedProcesses = processes;
    Q_EMIT attachedProcessesChanged();
}

void DazivState::appendAttachedProcess(const AttachedProcess &process)
{
    d->attachedProcesses.append(process);
    Q_EMIT attachedProcessesChanged();
}

qsizetype DazivState::removeAttachedProcess(const QUuid &id)
{
    const qsizetype removed = removeAllById(d->attachedProcesses, id);
    if (removed > 0)
        Q_EMIT attachedProcessesChanged();
    return removed;
}

// --- Stream rules -------------------------------------------------------------

const QList<StreamRule> &DazivState::streamRules() const
{
    return d->streamRules;
}

void DazivState::setStreamRules(const QList<StreamRule> &rules)
{
    d->streamRules = rules;
    Q_EMIT streamRulesChanged();
}

void DazivState::appendStreamRule(const StreamRule &rule)
{
    d->streamRules.append(rule);
    Q_EMIT streamRulesChanged();
}

bool DazivState::replaceStreamRule(const StreamRule &rule)
{
    if (!replaceFirstById(d->streamRules, rule))
        return false;
    Q_EMIT streamRulesChanged();
    return true;
}

qsizetype DazivState::removeStreamRule(const QUuid &id)
{
    const qsizetype removed = removeAllById(d->streamRules, id);
    if (removed > 0)
        Q_EMIT streamRulesChanged();
    return removed;
}

// --- Process filters ----------------------------------------------------------

const QList<ProcessFilterRule> &DazivState::processFilterRules() const
{
    return d->processFilterRules;
}

void DazivState::setProcessFilterRules(const QList<ProcessFilterRule> &rules)
{
    d->processFilterRules = rules;
    Q_EMIT processFilterRulesChanged();
}

void DazivState::appendProcessFilterRule(const ProcessFilterRule &rule)
{
    d->processFilterRules.append(rule);
    Q_EMIT processFilterRulesChanged();
}

bool DazivState::replaceProcessFilterRule(const ProcessFilterRule &rule)
{
    if (!replaceFirstById(d->processFilterRules, rule))
        return false;
    Q_EMIT processFilterRulesChanged();
    return true;
}

qsizetype DazivState::removeProcessFilterRule(const QUuid &id)
{
    const qsizetype removed = removeAllById(d->processFilterRules, id);
    if (removed > 0)
        Q_EMIT processFilterRulesChanged();
    return removed;
}

QList<ProcessFilterRule> DazivState::enabledProcessFilterRules() const
{
    QList<ProcessFilterRule> enabled;
    for (const ProcessFilterRule &rule : std::as_const(d->processFilterRules)) {
        if (rule.enabled)
            enabled.append(rule);
    }
    std::stable_sort(enabled.begin(), enabled.end(),
                     [](const ProcessFilterRule &a, const ProcessFilterRule &b) { return a.order < b.order; });
    return enabled;
}

// --- Reorders -----------------------------------------------------------------

void DazivState::moveService(qint64 from, qint64 to)
{
    if (reorder(d->services, from, to, [](auto &status) -> auto & { return status.config.order; }))
        Q_EMIT servicesChanged();
}

void DazivState::moveProfile(qint64 from, qint64 to)
{
    if (reorder(d->profiles, from, to, [](auto &profile) -> auto & { return profile.order; }))
        Q_EMIT profilesChanged();
}

void DazivState::moveCommand(qint64 from, qint64 to)
{
    if (reorder(d->commands, from, to, [](auto &command) -> auto & { return command.order; }))
        Q_EMIT commandsChanged();
}

void DazivState::moveStreamRule(qint64 from, qint64 to)
{
    if (reorder(d->streamRules, from, to, [](auto &rule) -> auto & { return rule.order; }))
        Q_EMIT streamRulesChanged();
}

// --- Diagnoses ----------------------------------------------------------------

const QHash<QUuid, DiagnosticResult> &DazivState::diagnostics() const
{
    return d->diagnostics;
}

std::optional<DiagnosticResult> DazivState::diagnosis(const QUuid &serviceId) const
{
    const auto it = d->diagnostics.constFind(serviceId);
    if (it == d->diagnostics.cend())
        return std::nullopt;
    return *it;
}

void DazivState::setDiagnosis(const QUuid &serviceId, const DiagnosticResult &result)
{
    d->diagnostics.insert(serviceId, result);
    Q_EMIT diagnosticsChanged();
}

bool DazivState::removeDiagnosis(const QUuid &serviceId)
{
    if (d->diagnostics.remove(serviceId) == 0)
        return false;
    Q_EMIT diagnosticsChanged();
    return true;
}

// --- Timeline -----------------------------------------------------------------

const QList<TimelineEntry> &DazivState::timelineEntries() const
{
    return d->timelineEntries;
}

void DazivState::setTimelineEntries(const QList<TimelineEntry> &entries)
{
    d->timelineEntries = entries;
    Q_EMIT timelineEntriesChanged();
}

void DazivState::addTimelineEntry(const TimelineEntry &entry)
{
    d->timelineEntries.append(entry);
    Q_EMIT timelineEntriesChanged();
    if (d->timelineEntries.size() > maxTimelineEntries) {
        d->timelineEntries.remove(0, timelineTrimBlock);
        Q_EMIT timelineEntriesChanged();
    }
}

QList<TimelineEntry> DazivState::filteredTimelineEntries() const
{
    const QSet<QUuid> &rules = d->selectedTimelineRuleIds;
    const QSet<QUuid> &services = d->selectedTimelineServiceIds;
    if (rules.isEmpty() && services.isEmpty())
        return d->timelineEntries;
    QList<TimelineEntry> result;
    for (const TimelineEntry &entry : std::as_const(d->timelineEntries)) {
        if (!rules.isEmpty() && !rules.contains(entry.ruleId))
            continue;
        if (!services.isEmpty() && !services.contains(entry.serviceId))
            continue;
        result.append(entry);
    }
    return result;
}

const QSet<QUuid> &DazivState::selectedTimelineServiceIds() const
{
    return d->selectedTimelineServiceIds;
}

void DazivState::setSelectedTimelineServiceIds(const QSet<QUuid> &ids)
{
    if (assignIfChanged(d->selectedTimelineServiceIds, ids))
        Q_EMIT selectedTimelineServiceIdsChanged();
}

const QSet<QUuid> &DazivState::selectedTimelineRuleIds() const
{
    return d->selectedTimelineRuleIds;
}

void DazivState::setSelectedTimelineRuleIds(const QSet<QUuid> &ids)
{
    if (assignIfChanged(d->selectedTimelineRuleIds, ids))
        Q_EMIT selectedTimelineRuleIdsChanged();
}

bool DazivState::isPopoverExpanded() const
{
    return d->isPopoverExpanded;
}

void DazivState::setPopoverExpanded(bool expanded)
{
    if (assignIfChanged(d->isPopoverExpanded, expanded))
        Q_EMIT isPopoverExpandedChanged();
}

// --- Log entries --------------------------------------------------------------

const QList<LogEntry> &DazivState::logEntries() const
{
    return d->logEntries;
}

void DazivState::appendLogEntry(const LogEntry &entry)
{
    const QUuid serviceId = entry.serviceId;
    const QString subsystem = entry.subsystem.value_or(QString());
    d->logAnalytics.ingest(serviceId, LogAnalytics::Line::of(entry));

    ++d->analyticsRevision; // wraps modulo 2^64
    Q_EMIT analyticsRevisionChanged();

    if (!subsystem.isEmpty() && d->logAnalytics.silencedSubsystems(serviceId).contains(subsystem))
        return;

    const quint64 sequence = ++d->lastLogSequence;
    d->logEntries.append(entry);
    d->logSequences.append(sequence);
    ++d->logCountByService[serviceId];
    const LogEntry appended = d->logEntries.constLast();
    Q_EMIT logEntriesChanged();
    Q_EMIT logEntryAppended(appended, sequence);

    // Trims remove whole blocks, so they run seldom: a trimmed service next
    // needs 501 more lines, a trimmed list 2000 more.
    if (d->logCountByService.value(serviceId) > maxEntriesPerService) {
        const qsizetype excess = d->logCountByService.value(serviceId) - entriesPerServiceAfterTrim;
        if (d->removeLogEntriesOf(serviceId, excess) > 0)
            Q_EMIT logEntriesChanged();
    }
    if (d->logEntries.size() > maxLogEntries) {
        const qsizetype count = std::min(logTrimBlock, d->logEntries.size());
        d->forgetLogCounts(0, count);
        d->logEntries.remove(0, count);
        d->logSequences.remove(0, count);
        Q_EMIT logEntriesChanged();
    }
}

void DazivState::clearLogs(const std::optional<QUuid> &serviceId)
{
    if (serviceId) {
        if (d->removeLogEntriesOf(*serviceId, -1) > 0)
            Q_EMIT logEntriesChanged();
        return;
    }
    d->logEntries.clear();
    d->logSequences.clear();
    d->logCountByService.clear();
    Q_EMIT logEntriesChanged();
}

QList<LogEntry> DazivState::filteredLogEntries() const
{
    if (!d->selectedLogServiceId)
        return d->logEntries;
    const QUuid id = *d->selectedLogServiceId;
    QList<LogEntry> result;
    result.reserve(d->logCountByService.value(id));
    for (const LogEntry &entry : std::as_const(d->logEntries)) {
        if (entry.serviceId == id)
            result.append(entry);
    }
    return result;
}

quint64 DazivState::lastLogSequence() const
{
    return d->lastLogSequence;
}

quint64 DazivState::logSequenceAt(qsizetype index) const
{
    return d->logSequences.value(index, 0);
}

qsizetype DazivState::firstLogIndexAfter(quint64 sequence) const
{
    const auto it = std::upper_bound(d->logSequences.cbegin(), d->logSequences.cend(), sequence);
    return qsizetype(it - d->logSequences.cbegin());
}

QList<LogEntry> DazivState::logEntriesSince(quint64 sequence) const
{
    return d->logEntries.mid(firstLogIndexAfter(sequence));
}

const std::optional<QUuid> &DazivState::selectedLogServiceId() const
{
    return d->selectedLogServiceId;
}

void DazivState::setSelectedLogServiceId(const std::optional<QUuid> &id)
{
    if (assignIfChanged(d->selectedLogServiceId, id))
        Q_EMIT selectedLogServiceIdChanged();
}

LogAnalytics &DazivState::logAnalytics()
{
    return d->logAnalytics;
}

const LogAnalytics &DazivState::logAnalytics() const
{
    return d->logAnalytics;
}

quint64 DazivState::analyticsRevision() const
{
    return d->analyticsRevision;
}

void DazivState::bumpAnalyticsRevision()
{
    ++d->analyticsRevision;
    Q_EMIT analyticsRevisionChanged();
}
