#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// A named set of services started and stopped together; one element of
// "profiles.json". Every key is required.
struct EnvironmentProfile {
    QUuid id;
    QString name;
    QList<QUuid> serviceIds; // in order; duplicates are not prevented here
    bool autoStartOnLogin = false; // kept as data only
    qint64 order = 0;

    static std::optional<EnvironmentProfile> fromJson(const QJsonObject &object, QString *error = nullptr);
    QJsonObject toJson() const;
    bool operator==(const EnvironmentProfile &) const = default;
};
