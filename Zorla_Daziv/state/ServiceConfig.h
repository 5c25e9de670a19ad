#pragma once

#include "state/EnumNames.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// Where a service runs.
enum class ServiceType {
    local,
    remote,
};

template <>
struct EnumNames<ServiceType> {
    static constexpr EnumName<ServiceType> table[] = {
        {ServiceType::local, "local"},
        {ServiceType::remote, "remote"},
    };
};

// How the start of a remote service decides that the service is up.
enum class ReadinessMode {
    pidOnPort,
    healthCheck,
};

template <>
struct EnumNames<ReadinessMode> {
    static constexpr EnumName<ReadinessMode> table[] = {
        {ReadinessMode::pidOnPort, "pidOnPort"},
        {ReadinessMode::healthCheck, "healthCheck"},
    };
};

// An automatic answer written to a local service's input when its output
// contains the trigger text.
struct AutoResponse {
    QUuid id;
    QString trigger;
    QString response;
    bool enabled = false;

    static std::optional<AutoResponse> fromJson(const QJsonObject &object, QString *error = nullptr);
    QJsonObject toJson() const;
    bool operator==(const AutoResponse &) const = default;
};

// The persisted definition of one managed service, one element of
// "services.json". A plain value: decoding fills in no defaults and
// validates nothing beyond the JSON types; the editor and the API do that.
struct ServiceConfig {
    QUuid id;
    QString name;
    QString iconEmoji;
    ServiceType type = ServiceType::local;
    QString startCommand;
    std::optional<QString> stopCommand;
    QString workingDirectory; // may begin with "~"
    qint64 port = 0;
    QString url;
    std::optional<QString> browserURL; // absent: `url` is opened
    bool healthCheckEnabled = false;
    std::optional<QString> healthCheckURL; // absent: `url` is probed
    double healthCheckInterval = 0.0; // seconds
    qint64 healthCheckFailThreshold = 0;
    std::optional<ReadinessMode> readinessMode; // absent counts as pidOnPort
    std::optional<QString> logFilePath;
    std::optional<QString> sshHost;
    std::optional<QString> sshUser;
    std::optional<QString> sshKeyPath;
    std::optional<QList<AutoResponse>> autoResponses; // absent and empty differ
    bool autoStartOnLogin = false; // kept as data only
    bool autoRestartOnCrash = false; // kept as data only
    bool notificationsEnabled = false;
    qint64 order = 0;

    static std::optional<ServiceConfig> fromJson(const QJsonObject &object, QString *error = nullptr);
    QJsonObject toJson() const;
    // Field by field; the interval compares numerically.
    bool operator==(const ServiceConfig &) const = default;
};
