#include "runtime/OutputLines.h"

#include "runtime/ServiceLog.h"
#include "state/LogAnalytics.h"

OutputLines::Prepare OutputLines::forStore(const QUuid &serviceId, std::shared_ptr<LogAnalytics> statistics,
                                           RuleLinePreparation forRules)
{
    return [serviceId, statistics = std::move(statistics), forRules = std::move(forRules)](const QStringList &lines) {
        PreparedLines made;
        made.entries.reserve(lines.size());
        for (const QString &line : lines)
            made.entries.append(ServiceLog::entry(serviceId, LogEntry::levelByWords(line), line, QDateTime()));
        statistics->ingest(serviceId, made.entries.constData(), made.entries.constData() + made.entries.size(),
                           QDateTime::currentDateTimeUtc());
        if (forRules)
            made.forRules = forRules(lines);
        return made;
    };
}
