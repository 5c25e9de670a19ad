#pragma once

#include "state/LogEntry.h"
#include "state/TimelineEntry.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>

class LogAnalytics;

// The captured output of the services: the log entries with their sequence
// numbers and bounds, the statistics fed by every line, and the timeline of
// stream-rule matches. Main thread only; it holds no lock (its LogAnalytics
// guards itself).
//
// Getters return references into the store; do not keep copies of the big
// lists (a kept copy makes the next change detach).
class LogStore : public QObject
{
    Q_OBJECT
public:
    // Bounds of the stored lists.
    static constexpr qsizetype maxEntriesPerService = 2000;      // more → trim the service
    static constexpr qsizetype entriesPerServiceAfterTrim = 1500;
    static constexpr qsizetype maxLogEntries = 10000;            // more → drop the first block
    static constexpr qsizetype logTrimBlock = 2000;
    // A service's kept messages may take this many bytes; above it, its
    // oldest entries go until they take no more than the second bound.
    static constexpr qint64 maxLogBytesPerService = 8 * 1024 * 1024;
    static constexpr qint64 logBytesPerServiceAfterTrim = 6 * 1024 * 1024;
    static constexpr qsizetype maxTimelineEntries = 1000;        // more → drop the first block
    static constexpr qsizetype timelineTrimBlock = 200;

    explicit LogStore(QObject *parent = nullptr);
    ~LogStore() override;

    // --- Log entries -------------------------------------------------------
    const QList<LogEntry> &logEntries() const;
    // Feeds the statistics, bumps analyticsRevision, stores the entry unless
    // its subsystem is silenced for its service, then applies the bounds:
    // a service above 2000 entries keeps its newest 1500, and a list of
    // 10001 entries loses its first 2000.
    void appendLogEntry(const LogEntry &entry);
    // The same for the lines of one read, in order, at a lower cost per line:
    // one clock reading for their statistics, one analyticsRevisionChanged,
    // and one logEntriesChanged and logEntriesAppended for the entries stored
    // between two trims (the bounds hold as if they came one by one).
    void appendLogEntries(const QList<LogEntry> &entries);
    // The same for entries whose lines the statistics have counted already,
    // on the thread that read them (sharedLogAnalytics()).
    void appendCountedLogEntries(const QList<LogEntry> &entries);
    // With an id, removes that service's entries; without, all entries. The
    // statistics stay.
    void clearLogs(const std::optional<QUuid> &serviceId);
    // Entries of one service, or all entries without an id (then shared with
    // the store: drop it before the next change, or that change pays for a
    // copy).
    QList<LogEntry> logEntriesOf(const std::optional<QUuid> &serviceId) const;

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

    // --- Statistics --------------------------------------------------------
    LogAnalytics &logAnalytics();
    const LogAnalytics &logAnalytics() const;
    // For a thread that counts the lines it reads before they are stored
    // (it guards itself); kept alive while that thread holds it.
    std::shared_ptr<LogAnalytics> sharedLogAnalytics() const;
    quint64 analyticsRevision() const;
    // For the statistics panel after it toggled a silenced subsystem.
    void bumpAnalyticsRevision();

    // --- Timeline ----------------------------------------------------------
    const QList<TimelineEntry> &timelineEntries() const;
    void setTimelineEntries(const QList<TimelineEntry> &entries);
    // Appends; at 1001 entries the 200 oldest go.
    void addTimelineEntry(const TimelineEntry &entry);
    // Entries of the given rules and of the given services (an empty set
    // lets every one pass).
    QList<TimelineEntry> timelineEntriesMatching(const QSet<QUuid> &ruleIds, const QSet<QUuid> &serviceIds) const;

Q_SIGNALS:
    void logEntriesChanged();
    // After logEntriesChanged for the append itself, before any trim. The
    // entry is a copy that lives for the emission; `sequence` is its number.
    void logEntryAppended(const LogEntry &entry, quint64 sequence);
    // The same for all entries one append stored, in order, numbered
    // firstSequence, firstSequence + 1, ...; after their logEntryAppended.
    // A view or stream that follows the store takes them here, at one call
    // per batch.
    void logEntriesAppended(const QList<LogEntry> &entries, quint64 firstSequence);
    void analyticsRevisionChanged();
    void timelineEntriesChanged();

private:
    // The bounds, after an append of the service's.
    void trim(const QUuid &serviceId);

    struct Data;
    std::unique_ptr<Data> d;
};
