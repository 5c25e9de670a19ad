#pragma once

#include "state/FingerprintGroups.h"
#include "state/LogEntry.h"
#include "state/ParsedLogFields.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>

// Running statistics of the captured log lines of each service: counts by
// unified-log type, subsystem and category, recurring messages grouped by
// fingerprint, 10-second rate buckets over the last five minutes, first and
// last arrival, and the subsystems the user has silenced. Memory only.
//
// Every operation holds the one lock for its whole duration, so the class
// may be used from any thread. The overloads that take `now` exist so that
// callers and tests decide the clock; the others read the system clock.
class LogAnalytics
{
public:
    struct RateBucket
    {
        QDateTime timestamp; // start of the interval, a multiple of 10 s since the epoch (UTC)
        qint64 total = 0;
        qint64 errors = 0; // lines of type error or fault
        bool operator==(const RateBucket &other) const = default;
    };

    struct FingerprintEntry
    {
        QString id; // the fingerprint
        QString sample;
        QString subsystem;
        QString category;
        qint64 count = 0;
        bool operator==(const FingerprintEntry &other) const = default;
    };

    struct Snapshot
    {
        qint64 totalCount = 0;
        QMap<OsLogLevel, qint64> countByOsLevel;
        QHash<QString, qint64> countBySubsystem;
        QHash<QString, qint64> countByCategory;
        QList<FingerprintEntry> topFingerprints; // at most 50, highest count first
        QList<RateBucket> rateTimeline;
        std::optional<QDateTime> firstSeen;
        std::optional<QDateTime> lastSeen;
        QSet<QString> silencedSubsystems;

        // Lines per second over the whole life of the statistics.
        double ratePerSecond() const;
        double ratePerSecond(const QDateTime &now) const;
    };

    // One line to ingest: its fields and the text kept as a group's sample.
    struct Line
    {
        ParsedLogFields fields;
        QString sample;

        // How a stored entry is counted: its unified-log type, or the type its
        // level maps to (warn counts as default); its subsystem and category
        // or empty strings; its whole message fingerprinted and kept as the
        // sample.
        static Line of(const LogEntry &entry);
    };

    static constexpr int bucketSeconds = 10;
    static constexpr int windowSeconds = 300;
    static constexpr int topFingerprintCount = 50;

    LogAnalytics();
    ~LogAnalytics();
    LogAnalytics(const LogAnalytics &) = delete;
    LogAnalytics &operator=(const LogAnalytics &) = delete;

    void ingest(const QUuid &serviceId, const QList<Line> &lines);
    void ingest(const QUuid &serviceId, const QList<Line> &lines, const QDateTime &now);
    // The store's path: one line at a time, without building a list.
    void ingest(const QUuid &serviceId, const Line &line);
    void ingest(const QUuid &serviceId, const Line &line, const QDateTime &now);
    // The store's batches: each entry counted as Line::of(entry) says, with
    // no list of lines built.
    void ingest(const QUuid &serviceId, const LogEntry *begin, const LogEntry *end, const QDateTime &now);

    // An empty snapshot for a service without statistics; creates nothing.
    Snapshot snapshot(const QUuid &serviceId) const;
    // Adds the name when absent, removes it when present; creates the
    // service's record when there is none.
    void toggleSilenced(const QString &subsystem, const QUuid &serviceId);
    // Empty for a service without statistics; creates nothing.
    QSet<QString> silencedSubsystems(const QUuid &serviceId) const;

private:
    struct Bucket
    {
        qint64 startMs = 0;
        qint64 total = 0;
        qint64 errors = 0;
    };
    struct MutableStats
    {
        qint64 totalCount = 0;
        std::array<qint64, 5> countByOsLevel{};
        QHash<QString, qint64> countBySubsystem;
        // Keyed by (subsystem, category); joined with ":" for readers.
        QHash<std::pair<QString, QString>, qint64> countByCategory;
        FingerprintGroups fingerprints;
        QList<Bucket> rateBuckets; // oldest first
        std::optional<qint64> firstSeenMs;
        std::optional<qint64> lastSeenMs;
        QSet<QString> silencedSubsystems;

        // Adds `total` lines, `errors` of them errors, to the interval of
        // `nowMs`.
        void recordBucket(qint64 nowMs, qint64 total, qint64 errors);
        // Counts one line everywhere but in the rate buckets (its group cut
        // back at once when there are too many, so a batch keeps the groups
        // that lines given one at a time keep). Returns whether the line is
        // an error (type error or fault).
        template<typename Fingerprint>
        bool add(OsLogLevel osLevel, const QString &subsystem, const QString &category, Fingerprint fingerprint,
                 const QString &sample);
        bool add(const Line &line);
        void prune(qint64 nowMs);
        Snapshot snapshot() const;
    };

    MutableStats &statsFor(const QUuid &serviceId);
    // The service's statistics, marked as seen now.
    MutableStats &seen(const QUuid &serviceId, qint64 nowMs);
    void ingestLocked(const QUuid &serviceId, const Line *begin, const Line *end, qint64 nowMs);

    mutable QMutex m_lock;
    QHash<QUuid, MutableStats> m_snapshots;
};
