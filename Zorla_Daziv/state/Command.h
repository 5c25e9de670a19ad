#pragma once

#include "state/EnumNames.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// Where a registry command came from.
enum class CommandSource {
    zshrc,
    sshConfig,
    custom, // also assumed when a record names none
};

template <>
struct EnumNames<CommandSource> {
    static constexpr EnumName<CommandSource> table[] = {
        {CommandSource::zshrc, "zshrc"},
        {CommandSource::sshConfig, "sshConfig"},
        {CommandSource::custom, "custom"},
    };
};

// An entry of the command registry; one element of "commands.json".
// Only id, name and command are required; the rest take the defaults below
// when missing or null, and are always written back.
struct Command {
    QUuid id;
    QString name;
    QString command;
    std::optional<QString> description;
    QStringList tags;
    CommandSource source = CommandSource::custom;
    qint64 order = 0;
    QList<QUuid> serviceIds;

    static std::optional<Command> fromJson(const QJsonObject &object, QString *error = nullptr);
    QJsonObject toJson() const;
    bool operator==(const Command &) const = default;
};
