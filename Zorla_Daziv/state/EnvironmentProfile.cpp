/*
 * Converts an environment profile to and from its JSON object, reading each key strictly through
 * JsonCodec::Reader and writing the same five keys back.
 */
#include "state/EnvironmentProfile.h"

#include "state/JsonCodec.h"

std::optional<EnvironmentProfile> EnvironmentProfile::fromJson(const QJsonObject &object, QString *error)
{
    JsonCodec::Reader r(object);
    EnvironmentProfile p;
    p.id = r.uuid(QStringLiteral("id"));
    p.name = r.string(QStringLiteral("name"));
    p.serviceIds = r.uuidList(QStringLiteral("serviceIds"));
    p.autoStartOnLogin = r.boolean(QStringLiteral("autoStartOnLogin"));
    p.order = r.int64(QStringLiteral("order"));
    // Reads after a failure still run and fill in defaults; result then drops the profile and
    // reports only the first failing key.
    return r.result(std::move(p), error);
}

QJsonObject EnvironmentProfile::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), JsonCodec::uuidText(id));
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("serviceIds"), JsonCodec::uuidArray(serviceIds));
    o.insert(QStringLiteral("autoStartOnLogin"), autoStartOnLogin);
    o.insert(QStringLiteral("order"), order);
    return o;
}
