#pragma once

#include "platform/ProcessInfo.h"
#include "runtime/ProcessTimings.h"
#include "runtime/ServiceLedger.h"
#include "state/ServiceConfig.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class HeldProcess;
class PortKiller;
class PortScannerService;

// Stops local services: SIGTERM to the process held for the service (and
// its group), the service's own stop command, the wait for the group to end
// with SIGKILL after a grace, then freeing the port of what the service left;
// and the quit sweep. Works on the services' ledger entries. Ending the
// processes is theirs, not the ask's: it goes on, and is answered, whoever
// asks next; freeing the port is the ask's, done only while its operation
// lives. Main thread; answers through its callback, never after this object
// is gone.
class ServiceStopper : public QObject
{
    Q_OBJECT
public:
    struct Result {
        // The processes of the service's group that outlived SIGKILL; empty
        // when it has ended (or there was nothing to end).
        QList<qint32> survivors;
        // What the start, stopped before it was judged, had begun outside
        // its group and this stop ended with it.
        QList<qint32> alsoEnded;
    };
    using Done = std::function<void(const Result &)>;

    ServiceStopper(const PortScannerService *scanner, const PortKiller *killer, const ProcessTimings &timings,
                   std::shared_ptr<ServiceLedger> ledger, QObject *parent = nullptr);

    // A stop asked while the service's launch is under way goes on once it
    // has landed, unless a newer ask has ended `operation` by then; one
    // whose operation a newer ask ended frees no port.
    void stop(const ServiceConfig &config, std::optional<qint32> pid, ServiceOperation *operation, Done done);
    // What is left of the group of the service's held process whose leader
    // ended unasked (HeldProcess::keepGroup) is ended as a stop ends it, for
    // a start to wait for; nothing when there is none.
    void endWhatIsLeft(const ServiceConfig &config);
    // SIGKILL to the group of every live process of the service. False
    // when there is none.
    bool killLiveProcess(const QUuid &serviceId);
    // SIGKILL now to what the stops under way were ending, and to what
    // outlived a stop.
    void finishStopsUnderWay();

private:
    void stopHeld(const ServiceConfig &config, std::optional<qint32> pid, const QPointer<ServiceOperation> &operation,
                  Done done, const QElapsedTimer &asked);
    // The process held for the service taken away (ServiceLedger::takeForStop),
    // its end asked, its group followed (groupEndAsked) and sent SIGTERM;
    // the process, when it still ran or its group may still live.
    QPointer<HeldProcess> askProcessEnd(const ServiceConfig &config, std::optional<qint32> pid);
    // What is left of a group whose leader has ended, while it may live.
    QPointer<HeldProcess> followWhatIsLeft(const ServiceConfig &config, const QPointer<HeldProcess> &process,
                                           bool hadProcess);
    // SIGTERM to the group and its leader, or to the leader alone when `pid`
    // is not the one it holds.
    void sendTerm(const ServiceConfig &config, HeldProcess *process, std::optional<qint32> pid);
    void awaitEnd(const ServiceConfig &config, const QPointer<HeldProcess> &held, const QElapsedTimer &asked,
                  std::function<void(const QList<qint32> &)> next, const QList<ProcessInfo::GroupMember> &also = {});
    // With nothing held for the service: once the groups that earlier stops
    // still follow have ended, or outlived them (what still runs of them,
    // looked at again).
    void awaitEarlierStops(const QUuid &serviceId, std::function<void(const QList<qint32> &)> next);
    // Each process that outlived an earlier stop and was not `looked` at yet
    // is looked at again; `next` gets `survivors` with what still runs of
    // each.
    void lookAgainAtOutlived(const QUuid &serviceId, QList<QPointer<HeldProcess>> looked,
                             const QList<qint32> &survivors, std::function<void(const QList<qint32> &)> next);
    // A stop before the service's start was judged: SIGTERM to what that
    // start began outside the group just signalled (`group`) that carries
    // the service's mark and began since `since` and before the stop (a
    // server in a session of its own, which the group's signal misses),
    // found among the program's family on a worker; `next` gets them, to be
    // followed and killed with the group.
    void endWhatTheStartLeft(const ServiceConfig &config, quint64 since, std::optional<qint32> group,
                             std::function<void(const QList<ProcessInfo::GroupMember> &)> next);
    void runStopCommand(const ServiceConfig &config, std::function<void()> next);
    // After a stop: what the service may have left, never another user's.
    // Looked at here, so the answer comes; freed only while `operation` lives.
    void freePortIfTaken(const ServiceConfig &config, const QPointer<ServiceOperation> &operation,
                         std::function<void()> done);
    // SIGKILL to what of its group is its own, its record gone first.
    static void killNow(HeldProcess *process);

    const PortScannerService *m_scanner;
    const PortKiller *m_killer;
    ProcessTimings m_timings;
    std::shared_ptr<ServiceLedger> m_ledger;
};
