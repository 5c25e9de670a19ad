#pragma once

#include "state/Command.h"
#include "state/ServiceConfig.h"

#include <QList>

// One-time link of older commands to their service: a command without
// services whose name starts with "<service>:" gets that service. The
// service's whole name (case ignored) wins over one of its words. Guarded by
// its flag in the settings, which it sets when it ran.
namespace CommandServicePrefixMigration {

QList<Command> apply(const QList<Command> &commands, const QList<ServiceConfig> &services);

} // namespace CommandServicePrefixMigration
