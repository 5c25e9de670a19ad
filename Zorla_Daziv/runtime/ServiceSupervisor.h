#pragma once

#include "runtime/PortScannerService.h"
#include "runtime/ProcessService.h"
#include "state/ServiceStatus.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

class DazivState;
class PortKiller;
class SSHService;
class ServiceManager;

// Keeps run states true to what listens on this machine and acts on many
// services at once: detection at launch, the periodic reconcile, stop, start
// and restart of all, the force-stop sweep at quit, and profiles. Remote
// services are never probed here. Main thread; operations return at once and
// report through the store (and `done` where they take one).
class ServiceSupervisor : public QObject
{
    Q_OBJECT
public:
    struct Parts {
        DazivState *state = nullptr;
        ServiceManager *manager = nullptr;
        const PortScannerService *scanner = nullptr;
        const PortKiller *killer = nullptr;
        SSHService *ssh = nullptr;
        // The processes started here; none: every service is judged by its port.
        ProcessService *processes = nullptr;
        // The quit sweep's remote stops, all together.
        int quitRemoteLimitMs = 15000;
    };

    explicit ServiceSupervisor(const Parts &parts, QObject *parent = nullptr);

    // A local service whose process a former run started and that still
    // lives is taken up, found by its record or by the service's mark it
    // carries; else its port decides as at a reconcile (reconcileRunState):
    // one still unknown with nothing listening is stopped, so a profile or
    // "start all" starts it. `done`
    // runs once every service has been looked at. From then on a service
    // added later (through the API or the settings) is looked at the same
    // way as soon as it comes, not at the next reconcile.
    void detectAlreadyRunningServices(std::function<void()> done = {});
    // Probes, in one look at what listens, the local services that are
    // neither starting nor stopping and applies reconcileRunState to each.
    void refreshLocalServiceStates(std::function<void()> done = {});
    // Decides on the run state noted before the probe, and only while the
    // service still has it (what changed meanwhile is newer than the look).
    // A service whose process started here still lives keeps its state: the
    // port decides only for the others (a worker need not listen). A
    // listener that carries the service's own mark is the service running,
    // started by the program, whatever was told of it before. Else a failed
    // one that still shows its diagnosis stays in error, whatever listens
    // (which it names as its port's holder). A listener that is another
    // service's process, or another user's, makes it stopped, never running.
    // With nothing listening a running service, or a failed one whose
    // diagnosis is gone, becomes stopped, and so does one still unknown
    // (added since launch).
    void reconcileRunState(const QUuid &serviceId, std::optional<PortScannerService::Listener> listener,
                           ServiceRunState noted);
    // Running, starting, or with processes started here that still run
    // (ServiceStatus::processesRun): what a quit with stopping must end.
    bool isActive(const ServiceStatus &service) const;

    // Every service asked to stop: one that runs, stops or has an ask under
    // way (a fix) is stopped; the others are asked to stay stopped
    // (ServiceManager::noteStopAsked).
    void stopAllServices();
    void startAllStopped();
    void restartAllRunning();

    // The quit sweep over the given services: the remote ones are stopped
    // over SSH side by side, for at most `quitRemoteLimitMs` together; a
    // local one (in list order) whose process started here still lives, or
    // whose group a stop still follows, has its group killed, and one whose
    // port still has a listener has the port freed. `done` gets the names of
    // the remote services whose stop failed or did not answer in time.
    // Changes no run state.
    void stopAllServicesAndWait(const QList<QUuid> &serviceIds, std::function<void(const QStringList &)> done);

    // The profile's members started, the others asked to stop as Stop All
    // asks them.
    void applyProfile(const QUuid &profileId);

private:
    // Stops the service, or asks it to stay stopped when nothing of it runs
    // and nothing of it is being carried out.
    void stopOrKeepStopped(const ServiceStatus &service);
    // A look made a stopped or failed service running, which nobody asked.
    void tellIfUnasked(const QUuid &serviceId, ServiceRunState noted, qint32 pid);
    // When the listener on the service's port (whose it is: `owner`) is
    // another service's process or another user's: the service is made
    // stopped with that holder, and true.
    bool stoppedByOtherService(const QUuid &serviceId, const PortScannerService::Listener &listener,
                               ServiceLedger::Whose::Kind owner);
    // What a pass over local services keeps of each: a status is large (its
    // configuration and a dozen timestamps), and a thousand copies of it cost a
    // pass more than its look at the ports.
    struct Probed {
        QUuid id;
        qint64 port = 0;
        ServiceRunState noted = ServiceRunState::unknown;
    };
    // Applies reconcileRunState to each of `pending` after one look at the
    // ports, then `done`.
    void lookAtPorts(const QList<Probed> &pending, const QList<qint64> &ports, std::function<void()> done);
    // Still unknown (as loaded or added) and without a live process of ours.
    bool isUnclaimed(const QUuid &serviceId) const;
    // One look at the ports of the local services still unknown.
    void lookAtNewServices();
    void sweepNext(QList<ServiceStatus> pending, std::function<void()> done);
    void stopRemoteTogether(const QList<ServiceConfig> &remote, std::function<void(const QStringList &)> done);

    Parts m_parts;
    bool m_followingNewServices = false; // set by the launch's detection
    bool m_newServicesLookDue = false;   // one look for the rows of one turn
};
