#pragma once

#include "state/StreamRule.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

// Error-line hits of the frequency rules, keyed by rule id, in memory only.
class FrequencyTracker
{
public:
    void recordHit(const QUuid &ruleId, const QDateTime &now);
    // Keeps only the hits inside the rule's window and answers whether they
    // reach its count. An unreadable pattern answers no and prunes nothing.
    bool thresholdReached(const StreamRule &rule, const QDateTime &now);
    qsizetype hitCount(const QUuid &ruleId) const;
    // The hits that fired are used up.
    void useUp(const QUuid &ruleId);
    // Forgets the rules not in `existing`.
    void retainOnly(const QSet<QUuid> &existing);

private:
    QHash<QUuid, QList<qint64>> m_hits; // ms since the epoch, oldest first
};
