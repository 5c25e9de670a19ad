#pragma once

#include <QString>

#include <optional>

// This machine's name on the local network ("name.local").
namespace LocalHostName {

// The Avahi daemon's fully qualified host name when it answers on the system
// bus (it may differ from the kernel's after a name conflict), else the
// first label of gethostname() followed by ".local"; none when both are
// empty. The D-Bus question is bounded to a fraction of a second and never
// starts the daemon.
std::optional<QString> current();

// The fallback alone, for the name the kernel gives.
std::optional<QString> fromKernelHostName(const QString &hostName);

} // namespace LocalHostName
