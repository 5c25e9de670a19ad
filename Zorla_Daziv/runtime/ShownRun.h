#pragma once

#include "state/DiagnosticResult.h"
#include "state/ServiceStatus.h"

#include <QByteArray>
#include <QUuid>

#include <optional>

// How a run of the program showed a service while it held a process for it
// (running, failed or stopped with part of it still running, and the
// diagnosis on its card), kept beside the service's record so the next run
// shows what it takes up as this one did. `pid` and `startTime` name the
// process the record named when it was written: it says nothing of another.
struct ShownRun {
    qint32 pid = 0;
    quint64 startTime = 0;
    ServiceRunState state = ServiceRunState::running; // running, error or stopped
    std::optional<DiagnosticResult> diagnosis;

    // One JSON object, read by every later version of the program.
    QByteArray text() const;
    // None when the text is not one (or names a state it never holds);
    // the diagnosis is given `serviceId`.
    static std::optional<ShownRun> parse(const QByteArray &text, const QUuid &serviceId);
    // Whether a run shows a service in `state` so that a later run can show
    // it again: a state between two (starting, stopping) is not.
    static bool isKept(ServiceRunState state);

    bool operator==(const ShownRun &) const = default;
};
