#pragma once

#include "runtime/CaptureThread.h"
#include "runtime/HeldProcess.h"
#include "runtime/PortScannerService.h"
#include "runtime/RunJudgement.h"
#include "runtime/ServiceLedger.h"
#include "state/ServiceConfig.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PortKiller;

// Runs local services: the start command through the user's login shell in
// the service's folder (after its port has been freed of what the program
// does not run for another service), output line by line
// with automatic responses, and the stop sequence (SIGTERM, the service's own
// stop command, the wait for the process group to end with SIGKILL after a
// grace, then freeing the port). Output is kept in a file per service
// that outlives the program (see HeldProcess), and a process a former run
// started can be taken up. Main thread; every operation returns at once and
// answers through its callback, never after this object is gone. Started
// processes are never ended by this object's destruction.
//
// A later start or stop of a service overtakes the one before: a start that
// a stop overtook launches nothing (or has what it launched signalled by that
// stop) and answers `cancelled`; a stop that was overtaken frees no port.
class ProcessService : public QObject
{
    Q_OBJECT
public:
    struct Timings {
        int preLaunchMs = 300;          // after the port was freed
        int settleMs = 500;             // before the first look at a start
        // A start is up once the service listens on its port, or once its
        // process has run this long without (a worker need not listen).
        int upWithoutListenerMs = 10000;
        // After a clean exit of the start command (or of a process the
        // service ran with): how long what it left has to listen.
        int handOverMs = 5000;
        int lookPollMs = 250;           // between looks at the port while a start is judged
        int portCheckDelayMs = 2000;    // after the stop command
        int stopCommandLimitMs = 30000; // then its group is killed
        int killGraceMs = 10000;        // from a stop's SIGTERM to SIGKILL of the service's group
        int killSettleMs = 1000;        // after that SIGKILL, before what runs on counts as surviving
        int endPollMs = 100;            // how often a stop looks whether the group has ended
        int promptPauseMs = 100;        // before text without a line break counts as a line
        int endOutputWaitMs = 1000;     // after an unasked end, for the rest of its output
        int dropReportMs = 5000;        // at most one report of lost output per this
    };

    struct StopResult {
        // The processes of the service's group that outlived SIGKILL; empty
        // when it has ended (or there was nothing to end).
        QList<qint32> survivors;
    };

    struct StartResult {
        std::optional<qint32> pid; // present on success
        QString error;             // the failure's description otherwise
        bool cancelled = false;    // a stop came first; pid and error are empty
    };

    using Files = HeldProcess::Files;
    // The output folder under the state folder and the keeper program beside
    // this one (else where the build put it).
    static Files standardFiles();

    // The lines of one read of the service's output, in order.
    using LinesHandler = OutputLines;
    // Output lost because it was not read in time (see HeldProcess).
    using DropHandler = ServiceOutput::DropHandler;

    ProcessService(const PortScannerService *scanner, const PortKiller *killer, QObject *parent = nullptr);
    ProcessService(const PortScannerService *scanner, const PortKiller *killer, Timings timings,
                   QObject *parent = nullptr);
    ProcessService(const PortScannerService *scanner, const PortKiller *killer, Timings timings, Files files,
                   QObject *parent = nullptr);
    ~ProcessService() override;

    void start(const ServiceConfig &config, LinesHandler onLines, std::function<void(const StartResult &)> done,
               DropHandler onDropped = {});
    // Answers once the process (group) it held for the service has ended,
    // by SIGTERM or, after `killGraceMs`, SIGKILL, and the port was looked at.
    void stop(const ServiceConfig &config, std::optional<qint32> pid, std::function<void(const StopResult &)> done);
    struct TakeUpResult {
        std::optional<qint32> pid;      // the live process taken up
        std::optional<qint32> endedPid; // else one a former run left running, which has ended since
        // The former run was stopping it when it ended: a stop finishes that
        // (without `pid`: what is left of its group once its leader ended,
        // held here until then, or nothing any more).
        bool stopAsked = false;
        // With a live process: where following its kept output began.
        std::optional<qint64> outputStart;
    };
    // Takes up the process a former run started for the service when it
    // still lives: registered as if started here, its kept output followed
    // from now on. With `holdOutput`, its lines wait for releaseOutput():
    // what the caller reads back from before them goes first.
    // `marked`: the processes that carry the service's mark, when they were
    // looked for (see HeldProcess::takeUp).
    TakeUpResult takeUp(const ServiceConfig &config, LinesHandler onLines, DropHandler onDropped = {},
                        bool holdOutput = false,
                        const std::optional<QList<ServiceMark::Marked>> &marked = QList<ServiceMark::Marked>());
    void releaseOutput(const QUuid &serviceId);
    // Whether the process started (or taken up) for the service still lives,
    // or its group does while a stop follows it or after a stop that it
    // outlived; false when there is none.
    bool hasLiveProcess(const QUuid &serviceId) const;
    std::optional<qint32> livePid(const QUuid &serviceId) const;
    // The quit sweep: SIGKILL to the group of every live process of the
    // service (see hasLiveProcess). False when there is none.
    bool killLiveProcess(const QUuid &serviceId);
    // The program is ending: a stop still under way cannot follow its
    // group any further (the held leader is reaped with the program, and
    // its number is free), so what it asked to end gets SIGKILL now, and
    // so does what outlived a stop.
    void finishStopsUnderWay();
    // Whose a process found on a service's port is, as far as the processes
    // held here tell (ServiceLedger::whose).
    using Whose = ServiceLedger::Whose;
    Whose whose(const QUuid &serviceId, const PortScannerService::Listener &listener) const;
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

    // "processError.failedToStart" with the shell's termination status.
    static QString failedToStartDescription(int terminationStatus);

Q_SIGNALS:
    // A process started or taken up for the service ended although no stop,
    // start or quit asked it to; told once its output has been handed on
    // (or `endOutputWaitMs` later), with what listens on the service's port
    // by then and whether the process left it (see isLeftBy): after a clean
    // exit, what it left has `handOverMs` to listen.
    void endedUnasked(const QUuid &serviceId, qint32 pid, const ProcessEnd &end,
                      const std::optional<PortScannerService::Listener> &listener, bool listenerLeft);

private:
    // Whether the listener found once the service's process had ended is
    // what that process left to do its work: it is the service's (whose),
    // or is in the group of the process while that number is still its own.
    // One without any mark (a server that cleared its environment, a
    // container's port) counts only after a clean exit and when it started
    // after the process did; one with another service's mark, or of another
    // user, never.
    bool isLeftBy(const QUuid &serviceId, const QPointer<HeldProcess> &process, qint32 processId,
                  std::optional<quint64> processStartedAt, bool cleanExit,
                  const PortScannerService::Listener &listener) const;
    // How the service's process is judged by its port (RunJudgement).
    RunJudgement::Parts judgementParts(const QUuid &serviceId, qint64 port, HeldProcess *process,
                                       std::function<bool()> isCurrent) const;
    RunJudgement::Timings judgementTimings() const;
    using StartDone = std::function<void(const StartResult &)>;
    void launch(const ServiceConfig &config, const LinesHandler &onLines, const DropHandler &onDropped,
                const StartDone &done, quint64 operation);
    // The launch's processes have started (or not): held and judged as
    // before, then the next launch is due.
    void landed(const ServiceConfig &config, HeldProcess *process, const QString &error, const StartDone &done,
                quint64 operation);
    // Once no stop of the service follows a group any more: `then` gets the
    // pid of one whose group outlived its stop, if any.
    void afterStopsOf(const QUuid &serviceId, std::function<void(std::optional<qint32> outlived)> then);
    // The start once nothing earlier of the service runs: its port freed,
    // then its launch in turn.
    void freeAndLaunch(const ServiceConfig &config, const LinesHandler &onLines, const DropHandler &onDropped,
                       const StartDone &done, quint64 operation);
    void stopHeld(const ServiceConfig &config, std::optional<qint32> pid, std::function<void(const StopResult &)> done,
                  quint64 operation, const QElapsedTimer &asked);
    // Up once the service listens or its shell has run long enough, or
    // the listener its shell left is the service's (isLeftBy); else failed.
    void judgeStart(const ServiceConfig &config, HeldProcess *process, const StartDone &done, quint64 operation);
    // Launches that are due go one per turn of the event loop, in order:
    // a Start All of many services never holds the loop for all of them.
    void launchInTurn(std::function<void()> due);
    void launchNext();
    // The next due launch a turn from now, when one waits.
    void launchNextLater();
    // SIGKILL to what of its group is its own, its record gone first.
    static void killNow(HeldProcess *process);
    void watchEnd(const QUuid &serviceId, HeldProcess *process);
    HeldProcess::Reader reader(const ServiceConfig &config, LinesHandler onLines, DropHandler onDropped);
    // SIGTERM to the process held for the service (and its group); the
    // process taken away, when it still ran.
    QPointer<HeldProcess> signalRegistered(const ServiceConfig &config, std::optional<qint32> pid);
    void awaitEnd(const ServiceConfig &config, const QPointer<HeldProcess> &held, const QElapsedTimer &asked,
                  std::function<void(const QList<qint32> &)> next);
    void runStopCommand(const ServiceConfig &config, std::function<void()> next);
    // Ends what listens on the port, except the processes of services other
    // than `serviceId` (see whose), and with `sparingOtherUsers` those of
    // other users.
    void freePort(qint64 port, const QUuid &serviceId, std::function<void()> done, bool sparingOtherUsers = false);
    // After a stop: what the service may have left, never another user's.
    void freePortIfHeld(qint64 port, const QUuid &serviceId, std::function<void()> done);

    const PortScannerService *m_scanner;
    const PortKiller *m_killer;
    Timings m_timings;
    Files m_files;
    // One pace for the output of every service.
    std::shared_ptr<ReadPace> m_pace = std::make_shared<ReadPace>();
    // Where every service's output is read.
    CaptureThread m_capture;
    std::deque<std::function<void()>> m_launches;
    // Processes are being started on a worker: one launch at a time, so
    // they keep their order.
    bool m_launchUnderWay = false;
    std::shared_ptr<ServiceLedger> m_ledger = std::make_shared<ServiceLedger>();
};
