#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// String conversion of the string-valued enumerations. Each enumeration
// specialises these templates next to its own declaration:
//   fromString<ServiceType>("local"), toString(ServiceType::local),
//   allCases<ServiceType>().
// QTest's QCOMPARE finds toString(value) by argument lookup and wants a
// char *, so tests compare these enumerations with QVERIFY or as strings.
template <typename E>
std::optional<E> fromString(const QString &text);
template <typename E>
QList<E> allCases();

// Where a service runs.
enum class ServiceType {
    local,
    remote,
};

template <>
std::optional<ServiceType> fromString<ServiceType>(const QString &text);
template <>
QList<ServiceType> allCases<ServiceType>();
QString toString(ServiceType value);

// How the start of a remote service decides that the service is up.
enum class ReadinessMode {
    pidOnPort,
    healthCheck,
};

template <>
std::optional<ReadinessMode> fromString<ReadinessMode>(const QString &text);
template <>
QList<ReadinessMode> allCases<ReadinessMode>();
QString toString(ReadinessMode value);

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
