#pragma once

#include "runtime/FixRunner.h"
#include "runtime/ProcessService.h"
#include "runtime/RestartGate.h"
#include "runtime/ServiceFailures.h"
#include "runtime/ServiceFix.h"
#include "runtime/ServiceDiagnosis.h"
#include "runtime/ServiceLedger.h"
#include "runtime/ServiceOutputStore.h"
#include "state/DiagnosticResult.h"
#include "state/LogEntry.h"
#include "state/ServiceConfig.h"
#include "state/ServiceStatus.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>

class DazivNotificationService;
class DazivState;
class PortScannerService;
class RestartOperation;
class ProcessService;
class SSHService;
class ServiceTakeUp;

// The one way the application starts, stops and restarts services, and what
// it decides of their runs. Main thread: every operation returns at once and
// reports through the store (run states, log entries, diagnoses), never to
// its caller. Local services go to ProcessService, remote ones to
// SSHService; each ask is an operation of the service's ledger entry that
// the next ask ends. What a local service prints is stored by
// ServiceOutputStore (output(), which hands it on); what a former run left
// is taken up by ServiceTakeUp. The manager keeps the decisions: which
// ask is accepted, and what a start, stop or end means for the run state;
// the failures it records go through ServiceFailures.
class ServiceManager : public QObject
{
    Q_OBJECT
public:
    struct Parts {
        DazivState *state = nullptr;
        ProcessService *processes = nullptr;
        SSHService *ssh = nullptr;
        DazivNotificationService *notifications = nullptr; // none: nothing is posted
        FixRunner *fixes = nullptr;
        // What listens on a port before a local start; none: nothing is looked at.
        const PortScannerService *scanner = nullptr;
        // Blocking, run on a worker thread; by default sampled from /proc over 1 s.
        ServiceDiagnosis::CpuUsage cpuUsage;
        // The clock of log entries and the restart policy; by default the wall clock.
        std::function<QDateTime()> now;
    };

    struct Timings {
        int pollMs = 100;
        // A restart's stop has `restartStopPolls` times `pollMs`; then it
        // counts as timed out and the start goes ahead, the starter waiting
        // for what the stop still ends. Longer than a stop that ends its
        // process with SIGKILL takes (the grace and the settling, 11 s);
        // shorter than one with a stop command may (its 30 s limit, the port
        // look and then that end: 43 s), which goes on past it.
        int restartStopPolls = 200;
        ServiceDiagnosis::Timings diagnosis;
    };

    explicit ServiceManager(const Parts &parts, QObject *parent = nullptr);
    ServiceManager(const Parts &parts, const Timings &timings, QObject *parent = nullptr);

    // Each start, stop, restart and fix is an ask of the service, carried
    // out as its operation (ServiceOperation), which the next ask ends: the
    // last ask wins. A start asked while the service is stopping waits for
    // that stop, carried out once the stop has ended the service; one asked
    // while a fix is under way waits for the fix; a stop asked before then
    // calls it off.
    void startService(const QUuid &id);
    // Of a service already stopping: the stop under way goes on, and a
    // start or fix waiting for it (a restart's start too) is called off.
    void stopService(const QUuid &id);
    // A stop with a start waiting: the start once the stop has ended, or
    // once the stop has had `restartStopPolls` times `pollMs`.
    void restartService(const QUuid &id);
    // A stop asked of a service of which nothing runs and nothing is being
    // carried out (Stop All, a profile, for the ones they leave stopped):
    // only counted, as nothing is to be stopped, so that it is the
    // service's last ask and an ask made before it and carried out later
    // (a rule's delayed restart) is not.
    void noteStopAsked(const QUuid &id);
    // An ask of the service is being carried out (a start, a stop, a
    // restart, a fix).
    bool isAsked(const QUuid &id) const;
    // The asks the service has had (ServiceLedger::Asks).
    ServiceLedger::Asks asks(const QUuid &id) const;
    // A restart or stop asked when the service had had `count` asks (a
    // rule's, counted when it fired, carried out after its delay): not
    // carried out (false) once another ask has come since, as a newer ask
    // ends an older one.
    bool restartUnlessAskedSince(const QUuid &id, quint64 count);
    bool stopUnlessAskedSince(const QUuid &id, quint64 count);
    // At launch: a local service whose process a former run started and
    // that still lives becomes running with it, its kept output followed;
    // one whose process ended while no run was there to see it becomes an
    // error that says so (and the rules hear of the end). Whether a former
    // run's record settled the service either way. One that run was still
    // stopping when it ended is stopped again. The last lines of its kept
    // output from before (also of one that ended meanwhile, or was stopped)
    // are read back into the store on a worker thread; no rule hears them
    // (ServiceTakeUp).
    // `marked`: the live processes that carry the service's mark (see
    // ServiceMark::processes), taken up when no record is believed; without
    // it (not looked for yet) only a believed record settles the service,
    // and the command of a fix that run left running is ended (a start
    // waits for it).
    bool takeUpRunningService(const QUuid &id, const std::optional<QList<ServiceMark::Marked>> &marked =
                                                   QList<ServiceMark::Marked>());

    // Where what the local services print is stored, and handed on to the
    // rules with what their preparation made of it on the reading thread
    // (ServiceOutputStore::stored).
    ServiceOutputStore *output() const { return m_output; }
    // Diagnosis of a significant error line, at most one per service every 30 s.
    void autoDiagnoseFromLog(const QString &line, const QUuid &serviceId);
    // After repeated failed health checks: a hung-process finding when the
    // process uses more than 80 % CPU.
    void autoDiagnose(const QUuid &serviceId, qint32 pid);
    // A fix is an ask of its own (ServiceFix): a stop of what runs of the
    // service, the command once that has ended (FixRunner), then, when the
    // command worked and the service ran, the start. Asked again while one is under way,
    // nothing more happens; a Start asked meanwhile is carried out after it;
    // any other ask ends it, its command included (ended as a stop ends a
    // service's group; a stop or start asked since waits until it has).
    void applyFix(const QString &command, const ServiceConfig &config);

    // Whose a process found on the service's port is (ServiceLedger::whose),
    // a listener a start command of a service running here handed its work
    // to (in the group of that service's ended shell) counted as that
    // service's: another service's is never ended to free a port, and it
    // does not make this one running.
    ServiceLedger::Whose whose(const QUuid &serviceId, const PortScannerService::Listener &listener) const;
    // A look at the ports made a stopped or failed service running (its
    // own process, or a stranger, listens on its port): told in its log,
    // as no ask of the user's made the change.
    void tellFoundRunning(const QUuid &serviceId, qint32 pid);
    // Who holds a port as a stopped or failed service shows it.
    PortHolder portHolder(const PortScannerService::Listener &listener, const QUuid &serviceId) const;

Q_SIGNALS:
    // A running service's process ended without being asked to and the
    // service went to error: once per such end, with its exit code (a signal
    // as 128 + its number), none when its status is not known.
    void processExited(const QUuid &serviceId, std::optional<qint32> exitCode);

private:
    // A diagnosis found of a running service is posted as a notification
    // (where the service's notifications are on).
    void notifyDiagnosis(const QUuid &serviceId, const QString &summary);
    // A stop before the start was judged ended what that start had begun
    // outside its group: named in the service's log.
    void tellAlsoEnded(const QUuid &serviceId, const QList<qint32> &pids);
    // A new ask of a configured service, counted (ServiceLedger::asked).
    void asked(const QUuid &id, bool stop);
    // The current ask is a restart (RestartOperation), in its stop or its
    // start.
    bool restartUnderWay(const QUuid &id) const;
    // The start the manager carries out: one asked, one waiting for a stop
    // or a fix, or `restart`'s (a step of it, its outcome counted by the
    // restart policy).
    void carryOutStart(const QUuid &id, RestartOperation *restart);
    void succeeded(const ServiceConfig &config, std::optional<qint32> pid, bool restart);
    // `description` follows "failed to start" in the whole summary; `why`
    // is the same as a sentence of its own, shown under the banner's title.
    // `refusedForOutlived`: it failed for what outlived a stop, and holds
    // while that runs.
    void failed(const ServiceConfig &config, const QString &description, const QString &why, bool restart,
                bool refusedForOutlived = false);
    // Before a local start: refused when another service's process, or
    // another user's, holds the port; the processes the program did not
    // start that hold it are named in the service's log, as the start ends
    // them.
    void launchLocal(const ServiceConfig &config, ServiceOperation *operation);
    // Stopped, with the port's holder named on its card and in its log.
    void refuseStart(const ServiceConfig &config, const PortScannerService::Listener &listener);
    // A deleted service's process is not left running unknown to the program.
    void stopRemoved(const ServiceStatus &last);
    // The end of a process started or taken up here that nobody asked for.
    void endedUnasked(const QUuid &id, qint32 pid, const ProcessEnd &end,
                      const std::optional<PortScannerService::Listener> &listener, bool listenerLeft);
    void log(const QUuid &serviceId, LogLevel level, const QString &message);
    // Whether processes of the service run on while it neither runs nor
    // starts (ServiceStatus::processesRun), as the processes say now.
    void noteLiveProcesses(const QUuid &serviceId);
    // A record a later run needs could not be written: told in the
    // service's log, as that run will not find what it names.
    void tellRecordNotWritten(const QUuid &serviceId, HeldProcess::RecordFile file, const QString &reason);
    // A stop, or the one under way (what waited for it called off: a start,
    // a restart or a fix); none without a service.
    StopOperation *askStop(const QUuid &id);
    // The fix's command (FixRunner), due once nothing of the service runs:
    // with the configuration the fix was asked with, or else the service's
    // as it is now.
    void runFixCommand(ServiceFix *fix, std::optional<ServiceConfig> config);
    // How the fix ended, as the run state and the log tell it, and the start
    // that follows it.
    void fixEnded(ServiceFix *fix, const QUuid &id, const ServiceFix::Result &result);

    Parts m_parts;
    Timings m_timings;
    RestartGate m_restarts;
    // Each service's entry, shared with the processes: the ask of it being
    // carried out (each start and stop ends the one before it, whose steps
    // still to come are dropped), and where its run began.
    std::shared_ptr<ServiceLedger> m_ledger;
    // The failures recorded for the user, with their diagnoses.
    ServiceFailures m_failures;
    ServiceDiagnosis *m_diagnosis;
    ServiceOutputStore *m_output;
    ServiceTakeUp *m_takeUp; // none without local processes
};
