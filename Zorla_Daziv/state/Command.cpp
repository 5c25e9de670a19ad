/*
 * Converts a registry command to and from its JSON object. fromJson reads the three required keys
 * and fills each optional key with its default; toJson writes every field back, so a record read
 * with gaps is saved complete.
 */
#include "state/Command.h"

#include "state/JsonCodec.h"

std::optional<Command> Command::fromJson(const QJsonObject &object, QString *error)
{
    JsonCodec::Reader r(object);
    Command c;
    // Every field goes through the one reader, and the record leaves only through r.result()
    // below, which decides between the record and nothing.
    c.id = r.uuid(QStringLiteral("id"));
    c.name = r.string(QStringLiteral("name"));
    c.command = r.string(QStringLiteral("command"));
    // Only a missing or null key takes the default; a value of the wrong
    // form fails the record.
    c.description = r.optionalString(QStringLiteral("description"));
    c.tags = r.optionalStringList(QStringLiteral("tags")).value_or(QStringList());
    // The stored text is read back through the CommandSource name table, the same table toString()
    // uses in toJson.
    c.source = r.optionalEnumeration<CommandSource>(QStringLiteral("source")).value_or(CommandSource::custom);
    c.order = r.optionalInt64(QStringLiteral("order")).value_or(0);
    c.serviceIds = r.optionalUuidList(QStringLiteral("serviceIds")).value_or(QList<QUuid>());
    return r.result(std::move(c), error);
}

QJsonObject Command::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), JsonCodec::uuidText(id));
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("command"), command);
    JsonCodec::putOptional(o, QStringLiteral("description"), description);
    // Tags and serviceIds are written even when empty, so a saved file always has every key.
    o.insert(QStringLiteral("tags"), QJsonArray::fromStringList(tags));
    o.insert(QStringLiteral("source"), toString(source));
    o.insert(QStringLiteral("order"), order);
    o.insert(QStringLiteral("serviceIds"), JsonCodec::uuidArray(serviceIds));
    return o;
}
