#pragma once

#include "runtime/ProcessOutput.h"
#include "runtime/ServiceFiles.h"
#include "runtime/ServiceMark.h"
#include "runtime/ServiceRecord.h"
#include "runtime/ShownRun.h"
#include "state/ServiceConfig.h"

#include <QList>

#include <optional>

class HeldProcess;
class ProcessWatch;
class QObject;

// What a former run of the program left of a local service, found at
// launch: its process by its record, or by the service's mark where it
// holds something of the service, and a stop that run had under way.
namespace FormerRun {

// The process a run before this one started for the service, while it
// still lives; null otherwise (a stale record is removed, its pid put in
// `ended`: the process ended while no run of the program was there to see
// it). The record is believed only when it is this user's file and the
// process it names carries the service's mark; else the first of `marked`
// (the service's, see ServiceMark::processes) that still runs and holds
// something of the service (it listens on its port, or is in the group of
// the process recorded) is taken up and recorded; one that holds nothing of
// it is not the service. Without `marked` (not looked for yet) a record that
// is not believed is left as it is, for a take-up that knows them. The
// output folder is made again when it has gone and a marked process holds
// the port. `stopAsked` is set when a stop of what it found was still under
// way when the earlier run ended (its `.stop` mark names that leader, asked
// in this boot since the leader began; any other is removed). Such a stop
// whose leader has ended since still has its group to end: the process then
// holds that group alone (not running, mayHaveLiveGroup()). `shown` is
// told how that run showed what it found.
struct Shown {
    // The live process found is not the one the record named (a member of
    // that process's group that outlived it): part of the service, not it.
    bool partOnly = false;
    // What that run showed while it held the process its record names.
    std::optional<ShownRun> asShown;
};
HeldProcess *takeUp(const ServiceConfig &config, const ServiceFiles &files, ProcessOutput::Reader reader,
                    QObject *parent,
                    const std::optional<QList<ServiceMark::Marked>> &marked = QList<ServiceMark::Marked>(),
                    std::optional<qint32> *ended = nullptr, bool *stopAsked = nullptr, Shown *shown = nullptr);

// The shell of a fix's command a run before this one recorded for the
// service (`recorded`), watched while it still runs and carries the
// service's mark; null otherwise, and a record of it that is stale goes.
ProcessWatch *fixCommand(const ServiceRecord &record, const QUuid &serviceId, ServiceRecord::Process *recorded);

} // namespace FormerRun
