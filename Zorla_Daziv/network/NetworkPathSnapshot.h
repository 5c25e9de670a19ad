#pragma once

#include "state/EnumNames.h"

#include <QDateTime>
#include <QJsonObject>
#include <QStringList>

#include <optional>

// The published summary of this machine's current network path. Coded to
// and from JSON with the field names as keys ("observedAt" as ISO 8601 UTC).
struct NetworkPathSnapshot {
    enum class Status { satisfied, unsatisfied, requiresConnection };

    Status status = Status::unsatisfied;
    bool isExpensive = false;
    bool isConstrained = false;
    bool supportsIPv4 = false;
    bool supportsIPv6 = false;
    bool supportsDNS = false;
    bool usesWiFi = false;
    bool usesWired = false;
    bool usesCellular = false;
    QStringList interfaceNames;
    QDateTime observedAt;

    friend bool operator==(const NetworkPathSnapshot &, const NetworkPathSnapshot &) = default;

    // The value before the first reading: unsatisfied, nothing true.
    static NetworkPathSnapshot initial(const QDateTime &now);

    QJsonObject toJson() const;
    static std::optional<NetworkPathSnapshot> fromJson(const QJsonObject &object, QString *error = nullptr);
};

template <>
struct EnumNames<NetworkPathSnapshot::Status> {
    static constexpr EnumName<NetworkPathSnapshot::Status> table[] = {
        {NetworkPathSnapshot::Status::satisfied, "satisfied"},
        {NetworkPathSnapshot::Status::unsatisfied, "unsatisfied"},
        {NetworkPathSnapshot::Status::requiresConnection, "requiresConnection"},
    };
};

// Whole seconds in UTC with a "Z": 2025-03-01T14:05:09Z.
QString isoDateText(const QDateTime &time);
