#pragma once

#include "runtime/PortScannerService.h"
#include "runtime/ServiceOperation.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class GroupLeader;
class HeldProcess;
class QObject;

// The runtime's one entry per service while the program runs: the process
// held for it, what its stops took away, its fixes' commands while they
// run, the ask of it being carried out
// (its current operation, which a newer ask ends), how many asks it has had
// and the stops that wait for its launch. Starting, stopping and the manager
// read and write the same entry; whose a process is, is answered here. Main
// thread.
class ServiceLedger
{
public:
    ServiceLedger() = default;
    ServiceLedger(const ServiceLedger &) = delete;
    ServiceLedger &operator=(const ServiceLedger &) = delete;
    ~ServiceLedger();

    // The asks of a service so far (each start, stop, restart and fix asked
    // of it): how many, and whether the last one asked it to stop. An ask
    // made on an earlier count (a rule's, carried out after its delay) is
    // overtaken by every one since.
    struct Asks {
        quint64 count = 0;
        bool lastStops = false;
        // That stop is still under way: its operation is being carried
        // out, or what it took away is still being read (its output may
        // still bring lines it printed while it ended). Only in asks().
        bool stopping = false;
    };

    struct Entry {
        // Started or taken up, until a stop or the next launch takes it
        // away (setProcess, takeProcess); null once its object is gone, while
        // `hadProcess` still says there was one.
        QPointer<HeldProcess> held;
        bool hadProcess = false;
        // When the shell of a start not yet judged began (the kernel's
        // clock of start times), until the start is judged or a stop takes
        // it: a stop meanwhile also ends what that start began outside its
        // group (a server handed its work in a session of its own).
        std::optional<quint64> startedAt;
        // What the stops took away while it may still live (a stop still
        // waiting for its end, or one that outlived SIGKILL): the quit sweep
        // ends it, and no second copy starts beside it.
        QList<QPointer<HeldProcess>> stopped;
        // The commands of its fixes while they run (FixCommand): one whose
        // fix was ended is ended as a stopped group is, and followed.
        QList<QPointer<GroupLeader>> fixCommands;
        // Its processes are being started on a worker: the stops asked
        // meanwhile, in order, go on once that launch has landed (each a
        // step of its operation, dropped when a newer ask ended it).
        bool launching = false;
        std::vector<std::function<void()>> afterLaunch;
        // The ask being carried out; owned here (begin, finish).
        QPointer<ServiceOperation> operation;
        // The last log entry before its current run began.
        quint64 runMark = 0;
        Asks asks;
    };

    // Made on first use. Not kept across calls that may add an entry.
    Entry &entry(const QUuid &serviceId) { return m_entries[serviceId]; }
    const Entry *find(const QUuid &serviceId) const;

    // A new ask of the service: it ends the one being carried out, whose
    // steps still to come are dropped with it.
    ServiceOperation *begin(const QUuid &serviceId, ServiceOperation::Kind kind);
    // The ask being carried out; null when none is.
    ServiceOperation *current(const QUuid &serviceId) const;
    // The ask has been answered: it is no longer the service's current one
    // (a later ask may be by now), and goes from the event loop.
    void finish(ServiceOperation *operation);
    // The ask being carried out ends with nothing asked after it.
    void end(const QUuid &serviceId);
    // A new ask of the service, counted: `stop`, it asks the service to stop.
    void asked(const QUuid &serviceId, bool stop);
    Asks asks(const QUuid &serviceId) const;

    void setProcess(const QUuid &serviceId, HeldProcess *process);
    QPointer<HeldProcess> takeProcess(const QUuid &serviceId);
    // The held process goes to the stopped ones (while it may live), the
    // ones that have ended are dropped. `hadProcess`: the entry had one,
    // gone or not.
    QPointer<HeldProcess> takeForStop(const QUuid &serviceId, bool *hadProcess);
    // The processes of the service that may still run, stopped ones first,
    // the held one last.
    QList<QPointer<HeldProcess>> liveProcesses(const QUuid &serviceId) const;
    // A fix's command runs for the service until its object goes.
    void addFixCommand(const QUuid &serviceId, GroupLeader *command);
    // `then` once no stop of the service follows a group any more, nor is
    // the group of a fix's command of it followed: at once when none is,
    // else from the event loop, while `context` lives.
    void afterFollowedStops(const QUuid &serviceId, QObject *context, std::function<void()> then);
    // Every process a stop took away that may still run, with its service.
    QList<std::pair<QUuid, QPointer<HeldProcess>>> stoppedAlive() const;
    // Every held process.
    QList<QPointer<HeldProcess>> held() const;

    // The service whose process started (or taken up) here is `pid` or
    // leads its group, while that process lives: what freeing a port for
    // another service must never end. Reads the group from /proc.
    std::optional<QUuid> serviceHolding(qint32 pid) const;

    // Whose a process found on a service's port is: the service's own when
    // it carries the service's mark or is held for it (serviceHolding),
    // another configured service's the same ways; a process of another user
    // is never a service's, whoever runs the program, whatever it carries.
    struct Whose {
        enum class Kind { service, anotherService, stranger, anotherUser, removedService } kind = Kind::stranger;
        std::optional<QUuid> service; // with anotherService
    };
    // A running service and the pid it is shown running with.
    using Shown = std::pair<QUuid, qint32>;
    // With `handedOver`, an unmarked listener that is one of those pids or
    // in its group (what a start command left when it handed its work on)
    // is that service's.
    Whose whose(const QUuid &serviceId, const PortScannerService::Listener &listener,
                const QList<Shown> &handedOver = {}) const;
    // What freeing the service's port leaves alone (see whose): another
    // service's processes and other users'.
    std::function<bool(const PortScannerService::Listener &)> spares(const QUuid &serviceId) const;
    // The entry of a service gone from the configuration goes once nothing
    // of it may still run or is still asked: no process held or stopped
    // that may live, no launch under way, no stop waiting for one, no ask
    // being carried out.
    void forgetIfGone(const QUuid &serviceId);
    qsizetype entryCount() const { return m_entries.size(); }
    // Whether an id is a configured service's; unset: none is.
    void setServiceLookup(std::function<bool(const QUuid &)> isService) { m_isService = std::move(isService); }

private:
    QHash<QUuid, Entry> m_entries;
    std::function<bool(const QUuid &)> m_isService;
};
