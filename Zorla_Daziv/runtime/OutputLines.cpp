/*
 * Builds the work a service's lines get on the preparing thread: a store entry with a level for
 * each line, the rules' share of them, and the statistics counted, all before the taker sees them.
 */
#include "runtime/OutputLines.h"

#include "runtime/ServiceLog.h"
#include "state/LogAnalytics.h"

OutputLines::Prepare OutputLines::forStore(const QUuid &serviceId, std::shared_ptr<LogAnalytics> statistics,
                                           RuleLinePreparation forRules)
{
    return [serviceId, statistics = std::move(statistics), forRules = std::move(forRules)](const QStringList &lines) {
        PreparedLines made;
        if (forRules)
            made.forRules = forRules(lines);
        // The rules' look at each line found its entry's level too.
        const bool levelled = made.forRules.isMadeOf(lines.size());
        made.entries.reserve(lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // When the rules' result covers this many lines, their stored levels are reused;
            // otherwise each line's level is worked out from its words.
            const LogLevel level =
                levelled ? made.forRules.lines.at(i).storedLevel : LogEntry::levelByWords(lines.at(i));
            made.entries.append(ServiceLog::entry(serviceId, level, lines.at(i), QDateTime()));
        }
        statistics->ingest(serviceId, made.entries.constData(), made.entries.constData() + made.entries.size(),
                           QDateTime::currentDateTimeUtc());
        return made;
    };
}
