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
// read the same entry and change it only through the ledger's transitions
// (a launch began or landed, a start was judged or handed its work to a
// server, a stop took the process),
// so its rules are kept here; whose a process is, is answered here. Main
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

    // One service's entry, read here; written only through the ledger's
    // transitions below.
    class Entry
    {
    public:
        // Started, taken up or handed the work, until a stop or the next
        // launch takes it away; null once its object is gone, while hadProcess() still says
        // there was one.
        QPointer<HeldProcess> held() const { return m_process; }
        bool hadProcess() const { return m_hadProcess; }
        // What the stops took away while it may still live.
        const QList<QPointer<HeldProcess>> &stopped() const { return m_stopped; }
        // Its processes are being started on a worker.
        bool launching() const { return m_launching; }
        ServiceOperation *operation() const { return m_operation.data(); }
        quint64 runMark() const { return m_runMark; }

    private:
        friend class ServiceLedger;
        QPointer<HeldProcess> m_process;
        bool m_hadProcess = false;
        // When the shell of a start not yet judged began (the kernel's
        // clock of start times), until the start is judged or a stop takes
        // it: a stop meanwhile also ends what that start began outside its
        // group (a server handed its work in a session of its own).
        std::optional<quint64> m_startedAt;
        // A stop still waiting for its end, or one that outlived SIGKILL:
        // the quit sweep ends it, and no second copy starts beside it.
        QList<QPointer<HeldProcess>> m_stopped;
        // The commands of its fixes while they run (FixCommand): one whose
        // fix was ended is ended as a stopped group is, and followed.
        QList<QPointer<GroupLeader>> m_fixCommands;
        // Its processes are being started on a worker: the stops asked
        // meanwhile, in order, go on once that launch has landed (each a
        // step of its operation, dropped when a newer ask ended it).
        bool m_launching = false;
        std::vector<std::function<void()>> m_afterLaunch;
        // The ask being carried out; owned here (begin, finish).
        QPointer<ServiceOperation> m_operation;
        // The last log entry before its current run began.
        quint64 m_runMark = 0;
        Asks m_asks;
    };

    // Null when the service has no entry; a read never makes one.
    const Entry *find(const QUuid &serviceId) const;

    // A new ask of the service (a plain one is a start): it ends the one
    // being carried out, whose steps still to come are dropped with it,
    // unless the new ask took that one over as its own step (a restart or a
    // fix taking over the stop under way).
    template <typename Operation = ServiceOperation, typename... Args>
    Operation *begin(const QUuid &serviceId, Args &&...args)
    {
        auto *operation = new Operation(serviceId, std::forward<Args>(args)...);
        replace(serviceId, operation);
        return operation;
    }
    // A step of `ask`, the service's current ask (a restart's start).
    ServiceOperation *beginStep(ServiceOperation *ask);
    // The current ask `ask` is called off and its step `step` goes on as
    // the ask (a Stop asked while a restart or a fix stops the service).
    void narrow(ServiceOperation *ask, ServiceOperation *step);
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

    // Its current run begins after log entry `mark`.
    void runBegan(const QUuid &serviceId, quint64 mark);
    quint64 runMark(const QUuid &serviceId) const;

    // A process taken up from a former run is held for the service.
    void setProcess(const QUuid &serviceId, HeldProcess *process);
    // The held process, if any.
    QPointer<HeldProcess> heldProcess(const QUuid &serviceId) const;
    // A launch takes what was held away, to end it before its own starts.
    QPointer<HeldProcess> takeProcess(const QUuid &serviceId);
    // A start began launching the service's processes on a worker.
    void launchBegan(const QUuid &serviceId);
    // Asked while a launch is under way, `stop` goes on once it has landed:
    // true. False when no launch is under way (`stop` is not kept).
    bool afterLaunch(const QUuid &serviceId, std::function<void()> stop);
    // The launch has landed: `process` (null when none started) is held,
    // its start not yet judged; the stops that waited for the launch are
    // returned, in order, for the caller to go on with.
    std::vector<std::function<void()>> launchLanded(const QUuid &serviceId, HeldProcess *process);
    // The start was judged (only while it is still the service's ask,
    // whatever became of its shell's object since): a later stop ends the
    // group of what is held and leaves alone what the start began outside
    // it.
    void startJudged(const QUuid &serviceId);
    // The start was judged up by `server`, which its shell handed the work
    // to before it ended: that server is the service's process from here,
    // and the start is judged.
    void handedOver(const QUuid &serviceId, HeldProcess *server);
    // A stop takes the start not yet judged: when its shell began.
    std::optional<quint64> takeUnjudgedStart(const QUuid &serviceId);
    // The held process goes to the stopped ones (while it may live), the
    // ones that have ended are dropped. `hadProcess`: the entry had one,
    // gone or not.
    QPointer<HeldProcess> takeForStop(const QUuid &serviceId, bool *hadProcess);
    // The first stopped process whose group may still live (one that
    // outlived its stop, once no stop follows it).
    QPointer<HeldProcess> outlivedStop(const QUuid &serviceId) const;
    // The stopped processes whose groups a stop still follows.
    QList<QPointer<HeldProcess>> followedStops(const QUuid &serviceId) const;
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
    // service's processes and other users', and what a stop of the service
    // follows (its grace is that stop's).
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
    // The listener is a process (or in the group) of the service that a
    // stop of it still follows.
    bool followedByStop(const QUuid &serviceId, const PortScannerService::Listener &listener) const;
    // `operation` is the service's current ask from now on.
    void replace(const QUuid &serviceId, ServiceOperation *operation);
    // Made on first write.
    Entry &entryFor(const QUuid &serviceId) { return m_entries[serviceId]; }

    QHash<QUuid, Entry> m_entries;
    std::function<bool(const QUuid &)> m_isService;
};
