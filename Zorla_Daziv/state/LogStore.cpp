#include "state/LogStore.h"

#include "state/LogAnalytics.h"

#include <algorithm>

namespace {

qint64 logBytes(const LogEntry &entry)
{
    return qint64(entry.message.size()) * qint64(sizeof(QChar));
}

} // namespace

struct LogStore::Data
{
    LogAnalytics logAnalytics;
    quint64 analyticsRevision = 0;
    QList<LogEntry> logEntries;
    // Beside logEntries, index for index: the sequence number of each entry.
    QList<quint64> logSequences;
    quint64 lastLogSequence = 0;
    // Entries per service in logEntries, so that an append needs no scan.
    QHash<QUuid, qsizetype> logCountByService;
    // And the bytes their messages take, for the byte budget.
    QHash<QUuid, qint64> logBytesByService;
    QList<TimelineEntry> timelineEntries;

    void forgetLogCounts(qsizetype from, qsizetype to)
    {
        for (qsizetype i = from; i < to; ++i) {
            const LogEntry &entry = logEntries.at(i);
            const auto it = logCountByService.find(entry.serviceId);
            if (it != logCountByService.end() && --it.value() <= 0)
                logCountByService.erase(it);
            forgetBytes(entry.serviceId, logBytes(entry));
        }
    }

    void forgetBytes(const QUuid &serviceId, qint64 bytes)
    {
        const auto it = logBytesByService.find(serviceId);
        if (it != logBytesByService.end() && (it.value() -= bytes) <= 0)
            logBytesByService.erase(it);
    }

    // How many of the service's oldest entries must go for the rest to take
    // no more than `budget` bytes.
    qsizetype oldestEntriesOver(const QUuid &serviceId, qint64 budget) const
    {
        qint64 excess = logBytesByService.value(serviceId) - budget;
        qsizetype count = 0;
        for (qsizetype i = 0; i < logEntries.size() && excess > 0; ++i) {
            if (logEntries.at(i).serviceId != serviceId)
                continue;
            excess -= logBytes(logEntries.at(i));
            ++count;
        }
        return count;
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
        qint64 removedBytes = 0;
        for (; read < size; ++read) {
            if ((limit < 0 || removed < limit) && entries[read].serviceId == serviceId) {
                ++removed;
                removedBytes += logBytes(entries[read]);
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
        forgetBytes(serviceId, removedBytes);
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
    d->logBytesByService[serviceId] += logBytes(entry);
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
    // Long lines fill memory long before the count bounds do.
    if (d->logBytesByService.value(serviceId) > maxLogBytesPerService) {
        const qsizetype excess = d->oldestEntriesOver(serviceId, logBytesPerServiceAfterTrim);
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

void LogStore::clearLogs(const std::optional<QUuid> &serviceId)
{
    if (serviceId) {
        if (d->removeLogEntriesOf(*serviceId, -1) > 0)
            Q_EMIT logEntriesChanged();
        return;
    }
    d->logEntries.clear();
    d->logSequences.clear();
    d->logCountByService.clear();
    d->logBytesByService.clear();
    Q_EMIT logEntriesChanged();
}

QList<LogEntry> LogStore::logEntriesOf(const std::optional<QUuid> &serviceId) const
{
    if (!serviceId)
        return d->logEntries;
    const QUuid id = *serviceId;
    QList<LogEntry> result;
    result.reserve(d->logCountByService.value(id));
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
    return d->logAnalytics;
}

const LogAnalytics &LogStore::logAnalytics() const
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
