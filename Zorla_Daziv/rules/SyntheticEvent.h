#pragma once

#include "state/StreamRule.h"

#include <QString>
#include <QStringList>

// What a manual test of a rule passes in place of a real event.
namespace SyntheticEvent {

QString eventText(const StreamRule &rule);
// "TEST1"…"TESTn" for an expression rule, n estimated as the number of "("
// minus the number of "(?:"; empty for every other trigger.
QStringList captures(const StreamRule &rule);

} // namespace SyntheticEvent
