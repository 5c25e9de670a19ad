#pragma once

#include "state/EnumNames.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

enum class ProcessCategory { xcode, dev, app, system, user, other };

template <>
struct EnumNames<ProcessCategory> {
    static constexpr EnumName<ProcessCategory> table[] = {
        {ProcessCategory::xcode, "xcode"},   {ProcessCategory::dev, "dev"},   {ProcessCategory::app, "app"},
        {ProcessCategory::system, "system"}, {ProcessCategory::user, "user"}, {ProcessCategory::other, "other"},
    };
};

// Sorts a command line into a category by plain substring tests on its
// lower-cased text; the first test that succeeds decides. Pure and
// thread-safe.
ProcessCategory classifyProcess(const QString &command);

// A running process the program did not start but shows on the dashboard.
// Kept in memory only.
struct AttachedProcess {
    QUuid id;
    qint32 pid = 0;
    QString name;
    QString command;
    std::optional<qint64> port;
    ProcessCategory category = ProcessCategory::other;
    QDateTime attachedAt;

    // Time since attachedAt: "5m 3s" below 61 minutes, else "1h 1m".
    QString elapsedText() const;
    QString elapsedText(const QDateTime &now) const;

    friend bool operator==(const AttachedProcess &, const AttachedProcess &) = default;
};
