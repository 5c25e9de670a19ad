/*
 * Keeps per-service log statistics in memory behind one mutex. Every ingest ends in a locked pass
 * that marks the service seen with a single clock reading and counts each line through
 * MutableStats::add. The pass then adds the batch to its 10-second rate bucket and prunes buckets
 * older than five minutes. snapshot copies the mutable counters into a Snapshot, joining category
 * keys, sorting fingerprint groups and converting times to UTC; the silenced set is only toggled
 * and returned.
 */
#include "state/LogAnalytics.h"

#include <QMutexLocker>

#include <algorithm>
#include <functional>

namespace {

constexpr qint64 bucketMs = qint64(LogAnalytics::bucketSeconds) * 1000;
constexpr qint64 windowMs = qint64(LogAnalytics::windowSeconds) * 1000;

// Start of the 10-second interval holding `ms`, rounded down also before 1970.
qint64 intervalStart(qint64 ms)
{
    // Division truncates toward zero, so a negative remainder steps back one interval: -1 ms gives
    // -10000, while 25000 gives 20000.
    qint64 q = ms / bucketMs;
    if (ms % bucketMs < 0)
        --q;
    return q * bucketMs;
}

QDateTime utcFromMs(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

} // namespace

double LogAnalytics::Snapshot::ratePerSecond() const { return ratePerSecond(QDateTime::currentDateTimeUtc()); }

double LogAnalytics::Snapshot::ratePerSecond(const QDateTime &now) const
{
    if (!firstSeen)
        return 0;
    const double elapsed = double(firstSeen->msecsTo(now)) / 1000.0;
    // Below one second of life the count itself is the rate, which avoids a huge quotient; for
    // example, 50 lines first seen 10 s ago give 5 per second.
    return elapsed > 1.0 ? double(totalCount) / elapsed : double(totalCount);
}

LogAnalytics::Line LogAnalytics::Line::of(const LogEntry &entry)
{
    Line line;
    line.fields.osLevel = entry.osLevel ? *entry.osLevel : LogEntry::osLevelFor(entry.level);
    line.fields.subsystem = entry.subsystem.value_or(QString());
    line.fields.category = entry.category.value_or(QString());
    line.fields.message = entry.message;
    line.fields.fingerprint = ParsedLogFields::fingerprintOf(entry.message);
    line.sample = entry.message;
    return line;
}

LogAnalytics::LogAnalytics() = default;
LogAnalytics::~LogAnalytics() = default;

void LogAnalytics::MutableStats::recordBucket(qint64 nowMs, qint64 total, qint64 errors)
{
    // Batches at 12 s and 19.9 s share the bucket starting at 10 s; one at 20 s opens a new
    // bucket.
    const qint64 start = intervalStart(nowMs);
    // Starts are whole multiples of 10 s, so "within 0.1 s" means equal. Only
    // the last bucket is looked at: a clock set back opens a new one.
    if (!rateBuckets.isEmpty() && rateBuckets.last().startMs == start) {
        Bucket &last = rateBuckets.last();
        last.total += total;
        last.errors += errors;
        return;
    }
    rateBuckets.append(Bucket{start, total, errors});
}

template<typename Fingerprint>
bool LogAnalytics::MutableStats::add(OsLogLevel osLevel, const QString &subsystem, const QString &category,
                                     Fingerprint fingerprint, const QString &sample)
{
    ++totalCount;
    ++countByOsLevel[size_t(osLevel)];
    if (!subsystem.isEmpty())
        ++countBySubsystem[subsystem];
    // Keyed by the pair, so a category with an empty subsystem is still counted.
    if (!category.isEmpty())
        ++countByCategory[std::pair(subsystem, category)];

    // The Fingerprint type picks the overload. A QString is moved into a new group, while a
    // QStringView is copied, into reused memory where there is some, only when its group is new.
    fingerprints.add(std::move(fingerprint), sample, subsystem, category);
    // Callers sum this bool, so each error or fault line counts as 1.
    return osLevel == OsLogLevel::error || osLevel == OsLogLevel::fault;
}

bool LogAnalytics::MutableStats::add(const Line &line)
{
    const ParsedLogFields &f = line.fields;
    return add(f.osLevel, f.subsystem, f.category, f.fingerprint, line.sample);
}

void LogAnalytics::MutableStats::prune(qint64 nowMs)
{
    // A bucket that starts exactly five minutes ago stays.
    const qint64 oldest = nowMs - windowMs;
    // Example: at now 1000000 ms the oldest kept start is 700000; the bucket at 700000 stays and
    // the one at 690000 goes.
    rateBuckets.removeIf([oldest](const Bucket &b) { return b.startMs < oldest; });
}

LogAnalytics::Snapshot LogAnalytics::MutableStats::snapshot() const
{
    Snapshot s;
    s.totalCount = totalCount;
    for (OsLogLevel level : allOsLogLevels()) {
        // Only types that have lines appear in the map, so a service without lines has no entries.
        if (const qint64 n = countByOsLevel[size_t(level)])
            s.countByOsLevel.insert(level, n);
    }
    s.countBySubsystem = countBySubsystem;
    s.countByCategory.reserve(countByCategory.size());
    for (auto it = countByCategory.cbegin(); it != countByCategory.cend(); ++it) {
        const auto &[subsystem, category] = it.key();
        // Different pairs can join to the same key ("a:b" + "c", "a" + "b:c");
        // they count together, as if keyed by the joined text from the start.
        const QString key = subsystem.isEmpty() ? category : subsystem + u':' + category;
        s.countByCategory[key] += it.value();
    }

    s.topFingerprints.reserve(fingerprints.size());
    fingerprints.forEach([&s](const FingerprintGroups::Group &g) {
        s.topFingerprints.append(FingerprintEntry{g.fingerprint, g.sample, g.subsystem, g.category, g.count});
    });
    // The sort is stable, so groups of equal count keep the order forEach visits them in; only the
    // first topFingerprintCount survive.
    std::stable_sort(s.topFingerprints.begin(), s.topFingerprints.end(),
                     [](const FingerprintEntry &a, const FingerprintEntry &b) { return a.count > b.count; });
    if (s.topFingerprints.size() > topFingerprintCount)
        s.topFingerprints.resize(topFingerprintCount);

    s.rateTimeline.reserve(rateBuckets.size());
    for (const Bucket &b : rateBuckets)
        s.rateTimeline.append(RateBucket{utcFromMs(b.startMs), b.total, b.errors});
    if (firstSeenMs)
        s.firstSeen = utcFromMs(*firstSeenMs);
    if (lastSeenMs)
        s.lastSeen = utcFromMs(*lastSeenMs);
    s.silencedSubsystems = silencedSubsystems;
    return s;
}

LogAnalytics::MutableStats &LogAnalytics::statsFor(const QUuid &serviceId)
{
    // Creates an empty record on first use; only seen and toggleSilenced reach this.
    auto it = m_snapshots.find(serviceId);
    if (it == m_snapshots.end())
        it = m_snapshots.insert(serviceId, MutableStats());
    return it.value();
}

LogAnalytics::MutableStats &LogAnalytics::seen(const QUuid &serviceId, qint64 nowMs)
{
    MutableStats &stats = statsFor(serviceId);
    // One clock reading for the whole batch; an empty batch still counts as
    // activity.
    if (!stats.firstSeenMs)
        stats.firstSeenMs = nowMs;
    stats.lastSeenMs = nowMs;
    return stats;
}

// Expects m_lock to be held by the caller; the ingest overloads take it before calling.
void LogAnalytics::ingestLocked(const QUuid &serviceId, const Line *begin, const Line *end, qint64 nowMs)
{
    MutableStats &stats = seen(serviceId, nowMs);
    qint64 errors = 0;
    for (const Line *line = begin; line != end; ++line)
        errors += stats.add(*line);
    // One clock reading for the batch, so one interval takes all its lines.
    if (begin != end)
        stats.recordBucket(nowMs, end - begin, errors);
    // Pruning runs even for an empty batch, so a call with no lines still ages out old buckets.
    stats.prune(nowMs);
}

void LogAnalytics::ingest(const QUuid &serviceId, const LogEntry *begin, const LogEntry *end, const QDateTime &now)
{
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // An empty string that outlives the loop, passed by reference for entries without a subsystem
    // or category.
    const QString none;
    QMutexLocker locker(&m_lock);
    MutableStats &stats = seen(serviceId, nowMs);
    qint64 errors = 0;
    // As Line::of(entry) counts it, without copying the entry's texts: the
    // fingerprint is made in one buffer for all, and copied only for a new
    // group.
    ParsedLogFields::FingerprintBuffer buffer;
    // FingerprintGroups::add only compares or copies the view made in the shared buffer, so the
    // next entry may rewrite the buffer.
    for (const LogEntry *entry = begin; entry != end; ++entry) {
        const OsLogLevel osLevel = entry->osLevel ? *entry->osLevel : LogEntry::osLevelFor(entry->level);
        errors += stats.add(osLevel, entry->subsystem ? *entry->subsystem : none,
                            entry->category ? *entry->category : none,
                            ParsedLogFields::fingerprintView(entry->message, buffer), entry->message);
    }
    if (begin != end)
        stats.recordBucket(nowMs, end - begin, errors);
    stats.prune(nowMs);
}

void LogAnalytics::ingest(const QUuid &serviceId, const QList<Line> &lines)
{
    // Reads the system clock, then locks in the overload below.
    ingest(serviceId, lines, QDateTime::currentDateTimeUtc());
}

void LogAnalytics::ingest(const QUuid &serviceId, const QList<Line> &lines, const QDateTime &now)
{
    const qint64 nowMs = now.toMSecsSinceEpoch();
    QMutexLocker locker(&m_lock);
    // A QList's storage is contiguous, so its data pointers serve as the range.
    ingestLocked(serviceId, lines.constData(), lines.constData() + lines.size(), nowMs);
}

void LogAnalytics::ingest(const QUuid &serviceId, const Line &line)
{
    ingest(serviceId, line, QDateTime::currentDateTimeUtc());
}

void LogAnalytics::ingest(const QUuid &serviceId, const Line &line, const QDateTime &now)
{
    const qint64 nowMs = now.toMSecsSinceEpoch();
    QMutexLocker locker(&m_lock);
    // A single line is passed as a one-element range.
    ingestLocked(serviceId, &line, &line + 1, nowMs);
}

LogAnalytics::Snapshot LogAnalytics::snapshot(const QUuid &serviceId) const
{
    QMutexLocker locker(&m_lock);
    const auto it = m_snapshots.constFind(serviceId);
    // The snapshot is built under the lock as a value, so later ingests do not change it.
    return it == m_snapshots.cend() ? Snapshot() : it->snapshot();
}

void LogAnalytics::toggleSilenced(const QString &subsystem, const QUuid &serviceId)
{
    QMutexLocker locker(&m_lock);
    MutableStats &stats = statsFor(serviceId);
    // QSet::remove reports whether the name was present, so one lookup decides between adding and
    // removing.
    if (!stats.silencedSubsystems.remove(subsystem))
        stats.silencedSubsystems.insert(subsystem);
}

QSet<QString> LogAnalytics::silencedSubsystems(const QUuid &serviceId) const
{
    QMutexLocker locker(&m_lock);
    const auto it = m_snapshots.constFind(serviceId);
    return it == m_snapshots.cend() ? QSet<QString>() : it->silencedSubsystems;
}
