#pragma once

#include "platform/FileChangeHub.h"
#include "runtime/CaptureThread.h"
#include "runtime/FormerRun.h"
#include "runtime/HeldProcess.h"
#include "runtime/PortScannerService.h"
#include "runtime/ProcessTimings.h"
#include "runtime/ServiceFiles.h"
#include "runtime/ServiceLedger.h"
#include "runtime/ServiceMark.h"
#include "runtime/ServiceStarter.h"
#include "runtime/ServiceStopper.h"
#include "state/ServiceConfig.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class PortKiller;

// Runs local services: the start command through the user's login shell in
// the service's folder (after its port has been freed of what neither runs
// for another service nor as another user), output line by line with
// automatic responses, and the stop sequence (SIGTERM, the service's own
// stop command, the wait for the process group to end with SIGKILL after a
// grace, then freeing the port). Output is kept in a file per service
// that outlives the program (see ProcessOutput), and a process a former run
// started can be taken up. Main thread; every operation returns at once and
// answers through its callback, never after this object is gone. Started
// processes are never ended by this object's destruction.
//
// Each start or stop is an ask of the service, carried out as the operation
// (ServiceOperation) the manager began for it, which a later ask ends: a
// start ended so launches nothing more and answers nothing (what it
// launched is held for the later ask, and a stop signals it); a stop ended
// so frees no port. Starting (ServiceStarter) and stopping (ServiceStopper)
// are done apart, on the services' shared ledger entries; this object makes
// the readers of their output and takes up what a former run started.
class ProcessService : public QObject
{
    Q_OBJECT
public:
    using Timings = ProcessTimings;

    using StopResult = ServiceStopper::Result;
    using StartResult = ServiceStarter::Result;

    using Files = ServiceFiles;
    // The output folder under the state folder and the keeper program beside
    // this one (else where the build put it).
    static Files standardFiles();

    // The lines of one read of the service's output, in order.
    using LinesHandler = OutputLines;
    // Output lost because it was not read in time (see ProcessOutput).
    using DropHandler = ServiceOutput::DropHandler;

    ProcessService(const PortScannerService *scanner, const PortKiller *killer, QObject *parent = nullptr);
    ProcessService(const PortScannerService *scanner, const PortKiller *killer, Timings timings,
                   QObject *parent = nullptr);
    ProcessService(const PortScannerService *scanner, const PortKiller *killer, Timings timings, Files files,
                   QObject *parent = nullptr);
    ~ProcessService() override;

    using StartDone = ServiceStarter::Done;
    // As an ask's operation (ServiceLedger::begin), which answers nothing
    // once a later ask has ended it.
    void start(const ServiceConfig &config, ServiceOperation *operation, LinesHandler onLines, StartDone done,
               DropHandler onDropped = {});
    // Answers once the process (group) it held for the service has ended,
    // by SIGTERM or, after `killGraceMs`, SIGKILL, and the port was looked at
    // (also when a later ask ended `operation`, unless that came before its
    // launch landed).
    using StopDone = ServiceStopper::Done;
    void stop(const ServiceConfig &config, std::optional<qint32> pid, ServiceOperation *operation, StopDone done);
    struct TakeUpResult {
        std::optional<qint32> pid;      // the live process taken up
        std::optional<qint32> endedPid; // else one a former run left running, which has ended since
        // The former run was stopping it when it ended: a stop finishes that
        // (without `pid`: what is left of its group once its leader ended,
        // held here until then, or nothing any more).
        bool stopAsked = false;
        // With a live process: where following its kept output began.
        std::optional<qint64> outputStart;
        // How the former run showed it (FormerRun::Shown).
        FormerRun::Shown shown = {};
    };
    // Takes up the process a former run started for the service when it
    // still lives: registered as if started here, its kept output followed
    // from now on. With `deferOutput`, its lines wait for releaseOutput():
    // what the caller reads back from before them goes first.
    // `marked`: the processes that carry the service's mark, when they were
    // looked for (see FormerRun::takeUp).
    TakeUpResult takeUp(const ServiceConfig &config, LinesHandler onLines, DropHandler onDropped = {},
                        bool deferOutput = false,
                        const std::optional<QList<ServiceMark::Marked>> &marked = QList<ServiceMark::Marked>());
    void releaseOutput(const QUuid &serviceId);
    // Whether the process started (or taken up) for the service still lives,
    // or its group does while a stop follows it, after a stop that it
    // outlived, or after its leader's unasked end; false when there is none.
    bool hasLiveProcess(const QUuid &serviceId) const;
    std::optional<qint32> livePid(const QUuid &serviceId) const;
    // The quit sweep: SIGKILL to the group of every live process of the
    // service (see hasLiveProcess). False when there is none.
    bool killLiveProcess(const QUuid &serviceId);
    // The program is ending: a stop still under way cannot follow its
    // group any further (the unreaped leader is reaped with the program, and
    // its number is free), so what it asked to end gets SIGKILL now, and
    // so does what outlived a stop.
    void finishStopsUnderWay();
    // The entries of the services this object runs, which the manager
    // shares (and tells which ids are configured services').
    const std::shared_ptr<ServiceLedger> &ledger() const { return m_ledger; }
    // The port is about to be freed by other means (a rule's action): the
    // processes of services on it are expected to end.
    void expectEndsOnPort(qint64 port);
    const Files &files() const { return m_files; }
    // The one pace the services' output is taken at on this thread, for
    // other lines taken here to share (a followed log file's).
    std::shared_ptr<ReadPace> outputPace() const { return m_pace; }
    // The one inotify instance the services' kept output is watched with,
    // which other followers of files on this thread may share.
    std::shared_ptr<FileChangeHub> outputChanges() const { return m_changes; }

    // "processError.failedToStart" with the shell's termination status.
    static QString failedToStartDescription(int terminationStatus)
    {
        return ServiceStarter::failedToStartDescription(terminationStatus);
    }

Q_SIGNALS:
    // A process started or taken up for the service ended although no stop,
    // start or quit asked it to; told once its output has been handed on
    // (or `endOutputWaitMs` later), with what listens on the service's port
    // by then and whether the process left it (ServiceStarter::isLeftBy): after a clean
    // exit, what it left has `handOverMs` to listen.
    void endedUnasked(const QUuid &serviceId, qint32 pid, const ProcessEnd &end,
                      const std::optional<PortScannerService::Listener> &listener, bool listenerLeft);
    // A file a later run of the program needs to find the service's process
    // (its record), or to finish its stop (the stop's mark), could not be
    // written: `reason` says why.
    void recordNotWritten(const QUuid &serviceId, HeldProcess::RecordFile file, const QString &reason);
    // Whether something of the service may still run (hasLiveProcess) may
    // have changed: a process of it ended, or a group of it was judged.
    void liveProcessesChanged(const QUuid &serviceId);

private:
    ProcessOutput::Reader reader(const ServiceConfig &config, LinesHandler onLines, DropHandler onDropped);

    Timings m_timings;
    Files m_files;
    // One pace for the output of every service.
    std::shared_ptr<ReadPace> m_pace = std::make_shared<ReadPace>();
    // Where every service's output is read.
    CaptureThread m_capture;
    // One inotify instance for the kept output files of every service, read
    // on the capture thread, where the followers are (a busy main thread
    // holds none of them up); gone before that thread ends.
    std::shared_ptr<FileChangeHub> m_changes = FileChangeHub::shared();
    std::shared_ptr<ServiceLedger> m_ledger = std::make_shared<ServiceLedger>();
    ServiceStarter m_starter;
    ServiceStopper m_stopper;
};
