#pragma once

#include "state/AttachedProcess.h"
#include "state/Command.h"
#include "state/DiagnosticResult.h"
#include "state/EnvironmentProfile.h"
#include "state/LogEntry.h"
#include "state/OverallState.h"
#include "state/ProcessFilterRule.h"
#include "state/ServiceConfig.h"
#include "state/ServiceStatus.h"
#include "state/StreamRule.h"
#include "state/TimelineEntry.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>

class LogAnalytics;

// The application's one observable store. Main thread only; it holds no lock
// (its LogAnalytics guards itself).
//
// Every published field has a change signal without payload: observers read
// the getter when they need the value, so a change never costs a copy of a
// list however many observers listen. Getters return references into the
// store; do not keep copies of the big lists (a kept copy makes the next
// change detach). One signal is emitted for every step that changes a field;
// nothing is batched, so an operation that changes several fields of a
// service emits several signals and observers read the settled state after
// the call returns. Assigning a whole list always counts as a change; a step
// that leaves a value as it was emits nothing.
//
// Services are looked up by the first status whose config.id matches; an id
// that matches nothing is ignored without a signal. Each step looks the
// service up again, so an observer may change the store from its slot: an
// operation whose service has gone meanwhile simply stops.
class DazivState : public QObject
{
    Q_OBJECT
public:
    // Bounds of the stored lists.
    static constexpr qsizetype maxEntriesPerService = 2000;      // more → trim the service
    static constexpr qsizetype entriesPerServiceAfterTrim = 1500;
    static constexpr qsizetype maxLogEntries = 10000;            // more → drop the first block
    static constexpr qsizetype logTrimBlock = 2000;
    static constexpr qsizetype maxTimelineEntries = 1000;        // more → drop the first block
    static constexpr qsizetype timelineTrimBlock = 200;

    explicit DazivState(QObject *parent = nullptr);
    ~DazivState() override;

    // --- Services and their run state -------------------------------------
    const QList<ServiceStatus> &services() const;
    // Appends a fresh status; adds the id to the active profile when missing.
    void addService(const ServiceConfig &config);
    // Replaces the configuration, keeping the run state, pid, start time,
    // health and network fields; spawnedByUs and the restart tracking reset.
    void updateServiceConfig(const ServiceConfig &config);
    // Removes every status with the id and the id from every profile.
    void removeService(const QUuid &id);
    // Replaces all services by fresh statuses, stable-sorted by order.
    void loadServices(const QList<ServiceConfig> &configs);
    // A pid that is not given leaves the stored one; stopped and error clear it.
    void setRunState(const QUuid &id, ServiceRunState state, std::optional<qint32> pid = std::nullopt);
    void markSpawnedByUs(const QUuid &id);
    // Records a check and moves the run state: a running service fails at its
    // threshold; a passing check makes a starting/unknown local service, or a
    // stopped/starting/error/unknown remote service, running.
    void recordHealthCheck(const QUuid &id, bool ok, qint64 latencyMs);
    void setLanReachable(const QUuid &id, bool reachable);

    std::optional<ServiceConfig> serviceConfig(const QUuid &id) const;
    std::optional<ServiceStatus> serviceStatus(const QUuid &id) const;
    OverallState overallState() const;
    qint64 runningCount() const;

    // --- Profiles ----------------------------------------------------------
    const QList<EnvironmentProfile> &profiles() const;
    void setProfiles(const QList<EnvironmentProfile> &profiles);
    void appendProfile(const EnvironmentProfile &profile);
    // Overwrites the first profile with the same id in place; false when none.
    bool replaceProfile(const EnvironmentProfile &profile);
    // Removes every profile with the id; answers how many went. When the
    // active profile went, the first one left becomes active (or none).
    qsizetype removeProfile(const QUuid &id);

    const std::optional<QUuid> &activeProfileId() const;
    void setActiveProfileId(const std::optional<QUuid> &id);
    std::optional<EnvironmentProfile> activeProfile() const;

    // --- Commands ----------------------------------------------------------
    const QList<Command> &commands() const;
    void setCommands(const QList<Command> &commands);
    void appendCommand(const Command &command);
    bool replaceCommand(const Command &command);
    qsizetype removeCommand(const QUuid &id);

    // --- Attached processes ------------------------------------------------
    const QList<AttachedProcess> &attachedProcesses() const;
    void setAttachedProcesses(const QList<AttachedProcess> &processes);
    void appendAttachedProcess(const AttachedProcess &process);
    qsizetype removeAttachedProcess(const QUuid &id);

    // --- Stream rules ------------------------------------------------------
    const QList<StreamRule> &streamRules() const;
    void setStreamRules(const QList<StreamRule> &rules);
    void appendStreamRule(const StreamRule &rule);
    bool replaceStreamRule(const StreamRule &rule);
    qsizetype removeStreamRule(const QUuid &id);

    // --- Process filters ---------------------------------------------------
    const QList<ProcessFilterRule> &processFilterRules() const;
    void setProcessFilterRules(const QList<ProcessFilterRule> &rules);
    void appendProcessFilterRule(const ProcessFilterRule &rule);
    bool replaceProcessFilterRule(const ProcessFilterRule &rule);
    qsizetype removeProcessFilterRule(const QUuid &id);
    // The enabled filters, stable-sorted by order; the stored list stays.
    QList<ProcessFilterRule> enabledProcessFilterRules() const;

    // --- Reorders ----------------------------------------------------------
    // Positions count in the list sorted by order. Out-of-range or equal
    // positions change nothing; otherwise the element moves, every order is
    // renumbered 0, 1, 2, ... and the list is assigned in that order.
    void moveService(qint64 from, qint64 to);
    void moveProfile(qint64 from, qint64 to);
    void moveCommand(qint64 from, qint64 to);
    void moveStreamRule(qint64 from, qint64 to);

    // --- Diagnoses ---------------------------------------------------------
    const QHash<QUuid, DiagnosticResult> &diagnostics() const;
    std::optional<DiagnosticResult> diagnosis(const QUuid &serviceId) const;
    // Stores the diagnosis under the service's id, replacing an earlier one.
    void setDiagnosis(const QUuid &serviceId, const DiagnosticResult &result);
    // False (and no signal) when the service had none.
    bool removeDiagnosis(const QUuid &serviceId);

    // --- Timeline ----------------------------------------------------------
    const QList<TimelineEntry> &timelineEntries() const;
    void setTimelineEntries(const QList<TimelineEntry> &entries);
    // Appends; at 1001 entries the 200 oldest go.
    void addTimelineEntry(const TimelineEntry &entry);
    // Entries passing the rule filter and the service filter (empty = all).
    QList<TimelineEntry> filteredTimelineEntries() const;

    const QSet<QUuid> &selectedTimelineServiceIds() const;
    void setSelectedTimelineServiceIds(const QSet<QUuid> &ids);
    const QSet<QUuid> &selectedTimelineRuleIds() const;
    void setSelectedTimelineRuleIds(const QSet<QUuid> &ids);

    bool isPopoverExpanded() const;
    void setPopoverExpanded(bool expanded);

    // --- Log entries -------------------------------------------------------
    const QList<LogEntry> &logEntries() const;
    // Feeds the statistics, bumps analyticsRevision, stores the entry unless
    // its subsystem is silenced for its service, then applies the bounds:
    // a service above 2000 entries keeps its newest 1500, and a list of
    // 10001 entries loses its first 2000.
    void appendLogEntry(const LogEntry &entry);
    // With an id, removes that service's entries; without, all entries. The
    // statistics stay.
    void clearLogs(const std::optional<QUuid> &serviceId);
    // Entries of selectedLogServiceId, or all entries when none is selected
    // (then shared with the store: drop it before the next change, or that
    // change pays for a copy).
    QList<LogEntry> filteredLogEntries() const;

    // Following the log: every stored entry has a sequence number, increasing
    // by one per append and never reused (not by trims or clears either).
    // A follower remembers the last number it handled and asks for what came
    // after it, so trims never make it skip or repeat an entry.
    quint64 lastLogSequence() const; // 0 before the first append
    quint64 logSequenceAt(qsizetype index) const;
    // Index into logEntries() of the first entry numbered above `sequence`
    // (logEntries().size() when there is none).
    qsizetype firstLogIndexAfter(quint64 sequence) const;
    QList<LogEntry> logEntriesSince(quint64 sequence) const;

    const std::optional<QUuid> &selectedLogServiceId() const;
    void setSelectedLogServiceId(const std::optional<QUuid> &id);

    LogAnalytics &logAnalytics();
    const LogAnalytics &logAnalytics() const;
    quint64 analyticsRevision() const;
    // For the statistics panel after it toggled a silenced subsystem.
    void bumpAnalyticsRevision();

Q_SIGNALS:
    void servicesChanged();
    void profilesChanged();
    void activeProfileIdChanged();
    void commandsChanged();
    void attachedProcessesChanged();
    void streamRulesChanged();
    void processFilterRulesChanged();
    void diagnosticsChanged();
    void timelineEntriesChanged();
    void selectedTimelineServiceIdsChanged();
    void selectedTimelineRuleIdsChanged();
    void isPopoverExpandedChanged();
    void analyticsRevisionChanged();
    void logEntriesChanged();
    void selectedLogServiceIdChanged();
    // After logEntriesChanged for the append itself, before any trim. The
    // entry is a copy that lives for the emission; `sequence` is its number.
    void logEntryAppended(const LogEntry &entry, quint64 sequence);

private:
    struct Data;
    std::unique_ptr<Data> d;
};
