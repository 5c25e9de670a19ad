#pragma once

#include "runtime/PortScannerService.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>


// Frees a TCP port from the processes that listen on it: SIGTERM to each
// listener (to its process group when it leads one, else to it alone),
// SIGKILL to what still listens after a grace period, then a final look.
// Clients of the port are never signalled, nor is this program's own
// process or group, nor a listener the caller spares. Every step is logged under "[PortKiller]"; the caller
// learns that it is over, and whether a holder was left alone.
class PortKiller
{
public:
    struct Timings {
        int termGraceMs = 2000;
        int killGraceMs = 1000;
    };

    explicit PortKiller(const PortScannerService *scanner);
    PortKiller(const PortScannerService *scanner, Timings timings);

    // Whether a listener is left alone (a process the program runs for a
    // service), given what /proc says of it (read off the calling thread);
    // empty: none is.
    using Spared = std::function<bool(const PortScannerService::Listener &listener)>;

    struct Outcome {
        // A listener the caller spares held the port and was not signalled.
        bool listenerSpared = false;
    };

    // `done` runs on the thread of `context`, and not at all once it is gone.
    void killPort(qint64 port, QObject *context, std::function<void()> done, Spared spared = {}) const;
    void killPort(qint64 port, QObject *context, std::function<void(Outcome)> done, Spared spared) const;

private:
    const PortScannerService *m_scanner;
    Timings m_timings;
};
