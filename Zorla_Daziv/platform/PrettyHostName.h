#pragma once

#include <QString>

#include <optional>

// The name the user gave this machine for people to read (PRETTY_HOSTNAME
// of the machine-info file, as the host-name service keeps it).
namespace PrettyHostName {

// None when the file or the entry is missing or the value is blank.
std::optional<QString> read(const QString &machineInfoPath = QStringLiteral("/etc/machine-info"));
// The pretty name, else the kernel's host name, else `fallback`.
QString deviceName(const QString &fallback, const QString &machineInfoPath = QStringLiteral("/etc/machine-info"));

} // namespace PrettyHostName
