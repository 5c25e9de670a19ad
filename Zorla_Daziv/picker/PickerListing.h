#pragma once

#include "picker/PickerTab.h"
#include "state/AttachedProcess.h"
#include "state/ProcessFilterRule.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class ProcessFilterMatcher;
struct ServiceStatus;

// What the process picker lists, worked out from the last scan, the
// services' process ids and the filter rules. Pure; the matcher keeps the
// compiled expressions between calls.
namespace PickerListing {

// The process ids of the configured services that have one, whatever their
// run state.
QSet<qint32> managedPids(const QList<ServiceStatus> &services);

// The scanned processes that belong to no configured service, in scan order.
QList<AttachedProcess> unmanaged(const QList<AttachedProcess> &processes, const QSet<qint32> &managed);

// The processes of a tab before the text filter: all of them on the All tab;
// those matching the rule on a rule tab (all of them when the rule is gone
// from `rules`); none on the PID tab.
QList<AttachedProcess> ofTab(const QList<AttachedProcess> &unmanagedProcesses, const PickerTab &tab,
                             const QList<ProcessFilterRule> &rules, ProcessFilterMatcher &matcher);

// Keeps, in order, the processes whose lower-cased name or command line, port
// ("0" without one) or pid holds `filter` lower-cased; an empty filter keeps
// all.
QList<AttachedProcess> filtered(const QList<AttachedProcess> &processes, const QString &filter);

// The name a row shows: the project of a build folder in the command line,
// else the name after its last "/", else the whole name.
QString displayName(const AttachedProcess &process);

// Whether the rule with that id, among `rules`, picks build-folder programs.
bool isDerivedDataRule(const PickerTab &tab, const QList<ProcessFilterRule> &rules);

// A typed process id: blanks and tabs around it dropped, then an optional
// sign and decimal digits only, within 32 bits and at least 1.
std::optional<qint32> parsePid(const QString &text);

} // namespace PickerListing
