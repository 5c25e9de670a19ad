/*
 * Converts AutoResponse and ServiceConfig to and from JSON objects, using the same key names in
 * both directions. Decoding reads one field at a time through a JsonCodec::Reader into a
 * default-built value, then hands that value to r.result. The return type makes the outcome a
 * std::optional, and the error pointer is passed on with it. Encoding writes plain fields with
 * insert, optional fields through putOptional, and the auto-response list only when it is present.
 * Decoding fills in no defaults beyond the struct's own.
 */
#include "state/ServiceConfig.h"

#include "state/JsonCodec.h"

std::optional<AutoResponse> AutoResponse::fromJson(const QJsonObject &object, QString *error)
{
    JsonCodec::Reader r(object);
    AutoResponse a;
    a.id = r.uuid(QStringLiteral("id"));
    a.trigger = r.string(QStringLiteral("trigger"));
    a.response = r.string(QStringLiteral("response"));
    a.enabled = r.boolean(QStringLiteral("enabled"));
    // The decode's outcome is only taken here, after every field has been read; error is passed
    // along unchanged and may be null.
    return r.result(std::move(a), error);
}

QJsonObject AutoResponse::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), JsonCodec::uuidText(id));
    o.insert(QStringLiteral("trigger"), trigger);
    o.insert(QStringLiteral("response"), response);
    o.insert(QStringLiteral("enabled"), enabled);
    return o;
}

std::optional<ServiceConfig> ServiceConfig::fromJson(const QJsonObject &object, QString *error)
{
    JsonCodec::Reader r(object);
    ServiceConfig c;
    c.id = r.uuid(QStringLiteral("id"));
    c.name = r.string(QStringLiteral("name"));
    c.iconEmoji = r.string(QStringLiteral("iconEmoji"));
    c.type = r.enumeration<ServiceType>(QStringLiteral("type"));
    c.startCommand = r.string(QStringLiteral("startCommand"));
    // Optional strings get their own reader call and land in std::optional, so an absent key stays
    // distinct from an empty string. For example, an absent browserURL is not the same as "".
    c.stopCommand = r.optionalString(QStringLiteral("stopCommand"));
    c.workingDirectory = r.string(QStringLiteral("workingDirectory"));
    c.port = r.int64(QStringLiteral("port"));
    c.url = r.string(QStringLiteral("url"));
    c.browserURL = r.optionalString(QStringLiteral("browserURL"));
    c.healthCheckEnabled = r.boolean(QStringLiteral("healthCheckEnabled"));
    c.healthCheckURL = r.optionalString(QStringLiteral("healthCheckURL"));
    // Read as a number into a double, not as an integer, so a fractional interval such as 2.5
    // seconds survives the decode.
    c.healthCheckInterval = r.number(QStringLiteral("healthCheckInterval"));
    c.healthCheckFailThreshold = r.int64(QStringLiteral("healthCheckFailThreshold"));
    // Left empty when the key is absent; no pidOnPort is written into the value here.
    c.readinessMode = r.optionalEnumeration<ReadinessMode>(QStringLiteral("readinessMode"));
    c.logFilePath = r.optionalString(QStringLiteral("logFilePath"));
    c.sshHost = r.optionalString(QStringLiteral("sshHost"));
    c.sshUser = r.optionalString(QStringLiteral("sshUser"));
    c.sshKeyPath = r.optionalString(QStringLiteral("sshKeyPath"));
    // Each array element is decoded with AutoResponse::fromJson. An absent key gives nullopt,
    // which differs from an empty list.
    c.autoResponses = r.optionalRecords<AutoResponse>(QStringLiteral("autoResponses"), AutoResponse::fromJson);
    c.autoStartOnLogin = r.boolean(QStringLiteral("autoStartOnLogin"));
    c.autoRestartOnCrash = r.boolean(QStringLiteral("autoRestartOnCrash"));
    c.notificationsEnabled = r.boolean(QStringLiteral("notificationsEnabled"));
    c.order = r.int64(QStringLiteral("order"));
    return r.result(std::move(c), error);
}

QJsonObject ServiceConfig::toJson() const
{
    using JsonCodec::putOptional;
    QJsonObject o;
    o.insert(QStringLiteral("id"), JsonCodec::uuidText(id));
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("iconEmoji"), iconEmoji);
    // Enums are written as the names in their EnumNames table, for example ServiceType::remote as
    // "remote". This is the text that enumeration<ServiceType> is given to read back.
    o.insert(QStringLiteral("type"), toString(type));
    o.insert(QStringLiteral("startCommand"), startCommand);
    putOptional(o, QStringLiteral("stopCommand"), stopCommand);
    o.insert(QStringLiteral("workingDirectory"), workingDirectory);
    o.insert(QStringLiteral("port"), port);
    o.insert(QStringLiteral("url"), url);
    putOptional(o, QStringLiteral("browserURL"), browserURL);
    o.insert(QStringLiteral("healthCheckEnabled"), healthCheckEnabled);
    putOptional(o, QStringLiteral("healthCheckURL"), healthCheckURL);
    o.insert(QStringLiteral("healthCheckInterval"), healthCheckInterval);
    o.insert(QStringLiteral("healthCheckFailThreshold"), healthCheckFailThreshold);
    putOptional(o, QStringLiteral("readinessMode"), readinessMode);
    putOptional(o, QStringLiteral("logFilePath"), logFilePath);
    putOptional(o, QStringLiteral("sshHost"), sshHost);
    putOptional(o, QStringLiteral("sshUser"), sshUser);
    putOptional(o, QStringLiteral("sshKeyPath"), sshKeyPath);
    // The key is written only when the list exists, so an absent list and an empty [] stay
    // different across a save and a load.
    if (autoResponses)
        o.insert(QStringLiteral("autoResponses"), JsonCodec::recordArray(*autoResponses));
    o.insert(QStringLiteral("autoStartOnLogin"), autoStartOnLogin);
    o.insert(QStringLiteral("autoRestartOnCrash"), autoRestartOnCrash);
    o.insert(QStringLiteral("notificationsEnabled"), notificationsEnabled);
    o.insert(QStringLiteral("order"), order);
    return o;
}
