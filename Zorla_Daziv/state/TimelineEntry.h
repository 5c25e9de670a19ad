#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// One firing of a rule's capture-to-timeline action. The rule's name is
// copied so that renaming the rule later leaves the entry as it was.
// Lives in memory only.
struct TimelineEntry {
    QUuid id;
    QDateTime timestamp;
    QString ruleName;
    QUuid ruleId;
    QUuid serviceId;
    QString matchedText;
    QString colorHex;

    // The time shown in a timeline row: "HH:mm:ss" on the 24-hour clock in
    // local time.
    static QString timeText(const QDateTime &time);

    friend bool operator==(const TimelineEntry &, const TimelineEntry &) = default;
};
