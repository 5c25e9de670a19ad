#include "state/Command.h"

#include "state/JsonCodec.h"

template <>
std::optional<CommandSource> fromString<CommandSource>(const QString &text)
{
    for (CommandSource value : allCases<CommandSource>()) {
        if (toString(value) == text)
            return value;
    }
    return std::nullopt;
}

template <>
QList<CommandSource> allCases<CommandSource>()
{
    return {CommandSource::zshrc, CommandSource::sshConfig, CommandSource::custom};
}

QString toString(CommandSource value)
{
    switch (value) {
    case CommandSource::zshrc:
        return QStringLiteral("zshrc");
    case CommandSource::sshConfig:
        return QStringLiteral("sshConfig");
    case CommandSource::custom:
        return QStringLiteral("custom");
    }
    return {};
}

std::optional<Command> Command::fromJson(const QJsonObject &object, QString *error)
{
    JsonCodec::Reader r(object);
    const auto present = [&r](const QString &key) {
        const QJsonValue v = r.value(key);
        return !v.isUndefined() && !v.isNull();
    };
    Command c;
    c.id = r.uuid(QStringLiteral("id"));
    c.name = r.string(QStringLiteral("name"));
    c.command = r.string(QStringLiteral("command"));
    c.description = r.optionalString(QStringLiteral("description"));
    c.tags = r.optionalStringList(QStringLiteral("tags")).value_or(QStringList());
    c.source = r.optionalEnumeration<CommandSource>(QStringLiteral("source"), fromString<CommandSource>)
                   .value_or(CommandSource::custom);
    c.order = r.optionalInt64(QStringLiteral("order")).value_or(0);
    // A present value of the wrong form fails the record rather than
    // falling back to the default.
    if (present(QStringLiteral("serviceIds")))
        c.serviceIds = r.uuidList(QStringLiteral("serviceIds"));
    if (!r.ok()) {
        if (error)
            *error = r.error();
        return std::nullopt;
    }
    return c;
}

QJsonObject Command::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), JsonCodec::uuidText(id));
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("command"), command);
    JsonCodec::putOptional(o, QStringLiteral("description"), description);
    o.insert(QStringLiteral("tags"), QJsonArray::fromStringList(tags));
    o.insert(QStringLiteral("source"), toString(source));
    o.insert(QStringLiteral("order"), order);
    o.insert(QStringLiteral("serviceIds"), JsonCodec::uuidArray(serviceIds));
    return o;
}
