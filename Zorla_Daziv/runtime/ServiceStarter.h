#pragma once

#include "platform/ProcessInfo.h"
#include "runtime/HeldProcess.h"
#include "runtime/PortScannerService.h"
#include "runtime/ProcessTimings.h"
#include "runtime/RunJudgement.h"
#include "runtime/ServiceFiles.h"
#include "runtime/ServiceLedger.h"
#include "state/ServiceConfig.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class PortKiller;

// Starts local services: waits for what the service's stops still end,
// frees its port of what neither runs for another service nor as another
// user, launches its processes one service at a time, in order, and judges the
// start by its port; and tells the end of a held process nobody asked for.
// Works on the services' ledger entries. Each start is carried out as its
// operation's steps: once a newer ask has ended that operation, nothing
// more of it is done or answered (what it launched is held for the ask that
// ended it). Main thread; answers through its callback, never after this
// object is gone.
class ServiceStarter : public QObject
{
    Q_OBJECT
public:
    struct Result {
        std::optional<qint32> pid; // present on success
        QString error;             // the failure's description otherwise, as the log tells it
        // The same as a sentence of its own, under a title that says the
        // start failed: only why.
        QString sentence;
        // Refused for a process that outlived the service's stop: the
        // refusal's cause ends with it.
        bool refusedForOutlived = false;
    };
    using Done = std::function<void(const Result &)>;

    // The processes it starts are children of `owner`.
    ServiceStarter(const PortScannerService *scanner, const PortKiller *killer, const ProcessTimings &timings,
                   ServiceFiles files, std::shared_ptr<ServiceLedger> ledger, QObject *owner,
                   QObject *parent = nullptr);

    // `reader` takes what the started processes write; the steps run in
    // `operation`'s context, `done` only while it lives.
    void start(const ServiceConfig &config, ProcessOutput::Reader reader, ServiceOperation *operation, Done done);
    // The process's end, when nobody asked for it, is told (endedUnasked),
    // and so are its records that could not be written (recordNotWritten)
    // and every change of whether it or its group may still run
    // (liveProcessesChanged). A listener its ended shell handed the work
    // to outside its group is followed as the service (followServer).
    void watch(const ServiceConfig &config, HeldProcess *process);

    // "processError.failedToStart" with the shell's termination status.
    static QString failedToStartDescription(int terminationStatus);
    // The same for how the shell ended: a signal is told as a signal.
    static QString failedToStartDescription(const ProcessEnd &end);
    // What the system reported of a launch that never ran, in its words,
    // framed as a sentence of the user's language.
    static QString reportedSentence(const QString &reported);

Q_SIGNALS:
    // See ProcessService::endedUnasked.
    void endedUnasked(const QUuid &serviceId, qint32 pid, const ProcessEnd &end,
                      const std::optional<PortScannerService::Listener> &listener, bool listenerLeft);
    // See ProcessService::recordNotWritten.
    void recordNotWritten(const QUuid &serviceId, HeldProcess::RecordFile file, const QString &reason);
    // See ProcessService::liveProcessesChanged.
    void liveProcessesChanged(const QUuid &serviceId);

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
    // The server the start's shell handed its work to, judged up by its
    // listener, becomes the service's held process (ServiceLedger::handedOver).
    void followServer(const ServiceConfig &config, const PortScannerService::Listener &server);
    // How the service's process is judged by its port (RunJudgement).
    RunJudgement::Parts judgementParts(const QUuid &serviceId, qint64 port, HeldProcess *process) const;
    RunJudgement::Timings judgementTimings() const;
    void launch(const ServiceConfig &config, const ProcessOutput::Reader &reader, ServiceOperation *operation,
                const Done &done);
    // The launch's processes have started (or not): held whoever asks
    // next, then judged while the start is still the service's ask; the
    // next launch is due.
    void landed(const ServiceConfig &config, HeldProcess *process, const QString &error,
                const QPointer<ServiceOperation> &operation, const Done &done);
    // Once no stop of the service follows a group any more: `then` (in the
    // operation's context) gets the pid of a process still running of a
    // group that outlived its stop, looked at again, if any.
    void afterStopsOf(ServiceOperation *operation, std::function<void(std::optional<qint32> outlived)> then);
    // The start once nothing earlier of the service runs: its port freed,
    // then its launch in turn.
    void freeAndLaunch(const ServiceConfig &config, const ProcessOutput::Reader &reader, ServiceOperation *operation,
                       const Done &done);
    // Up once the service listens or its shell has run long enough, or
    // the listener its shell left is the service's (isLeftBy); else failed.
    void judgeStart(const ServiceConfig &config, HeldProcess *process, ServiceOperation *operation,
                    const Done &done);
    // After its leader's unasked end, what is left of its group (keepGroup)
    // until a look finds nothing of it running: a member that was still
    // ending when the leader's end came, or that ends by itself later, lets
    // the group go then. A stop or start that follows the group meanwhile
    // takes it over. Looked at every `pollMs` while it runs.
    static void keepWhatIsLeft(HeldProcess *process, int pollMs);
    // The members seen once more, each read alone; all of the group walked
    // again once they have gone (a member may have joined meanwhile).
    static void lookAtWhatIsLeft(const QPointer<HeldProcess> &process, const QList<ProcessInfo::GroupMember> &seen,
                                 int pollMs);
    // Launches that are due go one per turn of the event loop, in order:
    // a Start All of many services never holds the loop for all of them.
    // One whose operation has ended meanwhile is passed over.
    void launchInTurn(ServiceOperation *operation, std::function<void()> due);
    void launchNext();
    // The next due launch a turn from now, when one waits.
    void launchNextLater();

    const PortScannerService *m_scanner;
    const PortKiller *m_killer;
    ProcessTimings m_timings;
    ServiceFiles m_files;
    std::shared_ptr<ServiceLedger> m_ledger;
    QObject *m_owner;
    std::deque<std::pair<QPointer<ServiceOperation>, std::function<void()>>> m_launches;
    // Processes are being started on a worker: one launch at a time, so
    // they keep their order.
    bool m_launchUnderWay = false;
};
