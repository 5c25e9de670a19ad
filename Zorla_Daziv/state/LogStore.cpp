#include "state/LogStore.h"

#include "platform/Background.h"
#include "state/LogAnalytics.h"

#include <QMetaMethod>

#include <algorithm>

namespace {

qint64 logBytes(const LogEntry &entry)
{
    return qint64(entry.message.size()) * qint64(sizeof(QChar));
}

} // namespace

struct LogStore::Data
{
    // Shared with the threads that count what they read themselves.
    const std::shared_ptr<LogAnalytics> logAnalytics = std::make_shared<LogAnalytics>();
    quint64 analyticsRevision = 0;
    QList<LogEntry> logEntries;
    // Beside logEntries, index for index: the sequence number of each entry.
    QList<quint64> logSequences;
    quint64 lastLogSequence = 0;
    // What each service's entries in logEntries take, so that an append
    // needs no scan: how many, and the bytes their messages take (for the
    // byte budget). One record per service, so an entry costs one lookup.
    struct Usage
    {
        qsizetype entries = 0;
        qint64 bytes = 0;
    };
    QHash<QUuid, Usage> usageByService;
    QList<TimelineEntry> timelineEntries;

    // Every entry counts, silenced or not; one reading of the clock for all.
    void countInStatistics(const QList<LogEntry> &entries)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // One ingest per run of entries of the same service.
        const LogEntry *all = entries.constData();
        for (qsizetype i = 0; i < entries.size();) {
            const qsizetype from = i;
            while (i < entries.size() && all[i].serviceId == all[from].serviceId)
                ++i;
            logAnalytics->ingest(all[from].serviceId, all + from, all + i, now);
        }
    }

    bool silenced(const LogEntry &entry) const
    {
        return entry.subsystem && !entry.subsystem->isEmpty()
            && logAnalytics->silencedSubsystems(entry.serviceId).contains(*entry.subsystem);
    }

    // Stores the entry and counts it in `usage`, its service's.
    void store(const LogEntry &entry, Usage &usage)
    {
        logEntries.append(entry);
        logSequences.append(++lastLogSequence);
        ++usage.entries;
        usage.bytes += logBytes(entry);
    }

    bool overBounds(const Usage &usage) const
    {
        return usage.entries > maxEntriesPerService || usage.bytes > maxLogBytesPerService
            || logEntries.size() > maxLogEntries;
    }

    Usage usageOf(const QUuid &serviceId) const { return usageByService.value(serviceId); }

    // Removes logEntries[first, first + count) and their sequences. The
    // entries are freed on a worker thread: a trim drops a whole block, and
    // freeing a busy service's lines one by one here was a good part of
    // what storing them cost this thread.
    void removeBlock(qsizetype first, qsizetype count)
    {
        const auto from = logEntries.begin() + first;
        auto gone = std::make_shared<QList<LogEntry>>(std::make_move_iterator(from),
                                                      std::make_move_iterator(from + count));
        logEntries.remove(first, count);
        logSequences.remove(first, count);
        Background::pool().start([gone = std::move(gone)] { gone->clear(); });
    }

    void forgetLogCounts(qsizetype from, qsizetype to)
    {
        for (qsizetype i = from; i < to; ++i) {
            const LogEntry &entry = logEntries.at(i);
            forget(entry.serviceId, 1, logBytes(entry));
        }
    }

    void forget(const QUuid &serviceId, qsizetype entries, qint64 bytes)
    {
        const auto it = usageByService.find(serviceId);
        if (it == usageByService.end())
            return;
        it->entries -= entries;
        it->bytes -= bytes;
        if (it->entries <= 0)
            usageByService.erase(it);
    }

    // How many of the service's oldest entries must go for the rest to take
    // no more than `budget` bytes.
    qsizetype oldestEntriesOver(const QUuid &serviceId, qint64 budget) const
    {
        qint64 excess = usageOf(serviceId).bytes - budget;
        qsizetype count = 0;
        for (qsizetype i = 0; i < logEntries.size() && excess > 0; ++i) {
            if (logEntries.at(i).serviceId != serviceId)
                continue;
            excess -= logBytes(logEntries.at(i));
            ++count;
        }
        return count;
    }

    // Removes the first `limit` entries of the service (all of them for a
    // negative limit), keeping the order of the rest.
    qsizetype removeLogEntriesOf(const QUuid &serviceId, qsizetype limit)
    {
        const qsizetype size = logEntries.size();
        const LogEntry *all = logEntries.constData();
        qsizetype first = 0;
        while (first < size && all[first].serviceId != serviceId)
            ++first;
        if (first == size)
            return 0;
        const auto wanted = [limit](qsizetype removed) { return limit < 0 || removed < limit; };
        // The entries that lie together from the first one on.
        qsizetype end = first;
        qint64 removedBytes = 0;
        while (end < size && wanted(end - first) && all[end].serviceId == serviceId)
            removedBytes += logBytes(all[end++]);
        qsizetype removed = end - first;
        if (end == size || !wanted(removed)) {
            // The usual case, one service writing: one block goes, and from
            // the front of the list that moves none of the rest.
            removeBlock(first, removed);
        } else {
            // Interleaved with other services: one pass that closes the gaps.
            LogEntry *entries = logEntries.data();
            quint64 *sequences = logSequences.data();
            qsizetype write = first;
            for (qsizetype read = end; read < size; ++read) {
                if (wanted(removed) && entries[read].serviceId == serviceId) {
                    ++removed;
                    removedBytes += logBytes(entries[read]);
                    continue;
                }
                entries[write] = std::move(entries[read]);
                sequences[write] = sequences[read];
                ++write;
            }
            logEntries.resize(write);
            logSequences.resize(write);
        }
        forget(serviceId, removed, removedBytes);
        return removed;
    }
};

LogStore::LogStore(QObject *parent) : QObject(parent), d(std::make_unique<Data>()) {}

LogStore::~LogStore() = default;

// --- Log entries --------------------------------------------------------------

const QList<LogEntry> &LogStore::logEntries() const
{
    return d->logEntries;
}

void LogStore::appendLogEntry(const LogEntry &entry)
{
    appendLogEntries(QList<LogEntry>{entry});
}

void LogStore::appendLogEntries(const QList<LogEntry> &entries)
{
    if (entries.isEmpty())
        return;
    d->countInStatistics(entries);
    appendCountedLogEntries(entries);
}

void LogStore::appendCountedLogEntries(const QList<LogEntry> &entries)
{
    if (entries.isEmpty())
        return;
    ++d->analyticsRevision; // wraps modulo 2^64
    Q_EMIT analyticsRevisionChanged();

    // The entries stored since the last announcement: entries[chunkFrom, i)
    // when none was left out in between, at storedFrom in the list.
    qsizetype chunkFrom = 0;
    bool gapless = true;
    qsizetype storedFrom = d->logEntries.size();
    const auto announce = [&](qsizetype to) {
        const qsizetype stored = d->logEntries.size() - storedFrom;
        if (stored > 0) {
            const QList<LogEntry> batch = gapless ? entries.mid(chunkFrom, to - chunkFrom) : d->logEntries.mid(storedFrom);
            const quint64 first = d->logSequences.at(storedFrom);
            Q_EMIT logEntriesChanged();
            // One by one only while someone listens so.
            if (isSignalConnected(QMetaMethod::fromSignal(&LogStore::logEntryAppended))) {
                for (qsizetype k = 0; k < batch.size(); ++k)
                    Q_EMIT logEntryAppended(batch.at(k), first + quint64(k));
            }
            Q_EMIT logEntriesAppended(batch, first);
        }
        // An observer may have appended meanwhile: the next piece starts after it.
        chunkFrom = to;
        gapless = true;
        storedFrom = d->logEntries.size();
    };
    // The record of the service whose entries come now, looked up once for
    // a run of them; looked up anew after a trim or an announcement, which
    // may take records out or add some.
    Data::Usage *usage = nullptr;
    QUuid usageOf;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const LogEntry &entry = entries.at(i);
        if (d->silenced(entry)) {
            if (d->logEntries.size() == storedFrom)
                chunkFrom = i + 1;
            else
                gapless = false;
            continue;
        }
        if (!usage || usageOf != entry.serviceId) {
            usage = &d->usageByService[entry.serviceId];
            usageOf = entry.serviceId;
        }
        d->store(entry, *usage);
        // Trims remove whole blocks, so they run seldom: a trimmed service next
        // needs 501 more lines, a trimmed list 2000 more.
        if (d->overBounds(*usage)) {
            announce(i + 1);
            trim(entry.serviceId);
            storedFrom = d->logEntries.size(); // the list is shorter now
            usage = nullptr;
        }
    }
    announce(entries.size());
}

void LogStore::trim(const QUuid &serviceId)
{
    if (d->usageOf(serviceId).entries > maxEntriesPerService) {
        const qsizetype excess = d->usageOf(serviceId).entries - entriesPerServiceAfterTrim;
        if (d->removeLogEntriesOf(serviceId, excess) > 0)
            Q_EMIT logEntriesChanged();
    }
    // Long lines fill memory long before the count bounds do.
    if (d->usageOf(serviceId).bytes > maxLogBytesPerService) {
        const qsizetype excess = d->oldestEntriesOver(serviceId, logBytesPerServiceAfterTrim);
        if (d->removeLogEntriesOf(serviceId, excess) > 0)
            Q_EMIT logEntriesChanged();
    }
    if (d->logEntries.size() > maxLogEntries) {
        const qsizetype count = std::min(logTrimBlock, d->logEntries.size());
        d->forgetLogCounts(0, count);
        d->removeBlock(0, count);
        Q_EMIT logEntriesChanged();
    }
}

void LogStore::clearLogs(const std::optional<QUuid> &serviceId)
{
    if (serviceId) {
        if (d->removeLogEntriesOf(*serviceId, -1) > 0)
            Q_EMIT logEntriesChanged();
        return;
    }
    d->logEntries.clear();
    d->logSequences.clear();
    d->usageByService.clear();
    Q_EMIT logEntriesChanged();
}

QList<LogEntry> LogStore::logEntriesOf(const std::optional<QUuid> &serviceId) const
{
    if (!serviceId)
        return d->logEntries;
    const QUuid id = *serviceId;
    QList<LogEntry> result;
    result.reserve(d->usageOf(id).entries);
    for (const LogEntry &entry : std::as_const(d->logEntries)) {
        if (entry.serviceId == id)
            result.append(entry);
    }
    return result;
}

quint64 LogStore::lastLogSequence() const
{
    return d->lastLogSequence;
}

quint64 LogStore::logSequenceAt(qsizetype index) const
{
    return d->logSequences.value(index, 0);
}

qsizetype LogStore::firstLogIndexAfter(quint64 sequence) const
{
    const auto it = std::upper_bound(d->logSequences.cbegin(), d->logSequences.cend(), sequence);
    return qsizetype(it - d->logSequences.cbegin());
}

QList<LogEntry> LogStore::logEntriesSince(quint64 sequence) const
{
    return d->logEntries.mid(firstLogIndexAfter(sequence));
}

// --- Statistics ---------------------------------------------------------------

LogAnalytics &LogStore::logAnalytics()
{
    return *d->logAnalytics;
}

const LogAnalytics &LogStore::logAnalytics() const
{
    return *d->logAnalytics;
}

std::shared_ptr<LogAnalytics> LogStore::sharedLogAnalytics() const
{
    return d->logAnalytics;
}

quint64 LogStore::analyticsRevision() const
{
    return d->analyticsRevision;
}

void LogStore::bumpAnalyticsRevision()
{
    ++d->analyticsRevision;
    Q_EMIT analyticsRevisionChanged();
}

// --- Timeline -----------------------------------------------------------------

const QList<TimelineEntry> &LogStore::timelineEntries() const
{
    return d->timelineEntries;
}

void LogStore::setTimelineEntries(const QList<TimelineEntry> &entries)
{
    d->timelineEntries = entries;
    Q_EMIT timelineEntriesChanged();
}

void LogStore::addTimelineEntry(const TimelineEntry &entry)
{
    d->timelineEntries.append(entry);
    Q_EMIT timelineEntriesChanged();
    if (d->timelineEntries.size() > maxTimelineEntries) {
        d->timelineEntries.remove(0, timelineTrimBlock);
        Q_EMIT timelineEntriesChanged();
    }
}

QList<TimelineEntry> LogStore::timelineEntriesMatching(const QSet<QUuid> &ruleIds, const QSet<QUuid> &serviceIds) const
{
    if (ruleIds.isEmpty() && serviceIds.isEmpty())
        return d->timelineEntries;
    QList<TimelineEntry> result;
    for (const TimelineEntry &entry : std::as_const(d->timelineEntries)) {
        if (!ruleIds.isEmpty() && !ruleIds.contains(entry.ruleId))
            continue;
        if (!serviceIds.isEmpty() && !serviceIds.contains(entry.serviceId))
            continue;
        result.append(entry);
    }
    return result;
}
