#pragma once

#include "runtime/GroupLeader.h"
#include "runtime/ProcessEnd.h"
#include "runtime/ProcessGroup.h"
#include "runtime/ProcessOutput.h"
#include "runtime/ServiceRecord.h"
#include "state/ServiceConfig.h"

#include <QString>
#include <QUuid>

#include <optional>

class ChildProcess;
class OutputFileFollower;
class ProcessWatch;

// One local service's process as the runtime holds it: one this run
// started (ServiceLaunch) or took up from a former run (FormerRun), its
// output (ProcessOutput), the group it leads as far as that may outlive it
// (ProcessGroup), and its record: "<folder>/<id>.pid" names the process
// while it runs, and while a stop still ends what is left of its group or
// its group is kept after an end nobody asked for, so a later run of the
// program can take it up instead of starting it twice. The object goes
// (deleteLater) once the process has ended, its output has been read to the
// end and nothing of its group is kept.
class HeldProcess : public GroupLeader
{
    Q_OBJECT
public:
    // The two files a later run reads (see ServiceRecord).
    enum class RecordFile { process, stopMark };

    // A process this run started: `child` (its shell, kept unreaped after
    // its end), with `keeper` copying its output into the file `follower`
    // opened. `recordFailure`: why its record could not be written, told
    // from the event loop (recordNotWritten).
    static HeldProcess *started(const ServiceConfig &config, ServiceRecord record, OutputFileFollower *follower,
                                ProcessOutput::Reader reader, ChildProcess *child, ChildProcess *keeper,
                                std::optional<quint64> startedAt, const QString &recordFailure, QObject *parent);
    // A process a former run started, followed by `watch`; its input is not
    // ours, so no automatic responses are sent. Once it has ended, its output
    // is read to the end when the keeper that run started has ended too
    // (KeeperEnd), or after the reader's keeperEndWaitMs. Without a watch, what is
    // left of its group that a stop of that run asked to end at
    // `groupAskedAt` (the leader `process` has ended): not running,
    // mayHaveLiveGroup().
    static HeldProcess *takenUp(const ServiceConfig &config, ServiceRecord record, OutputFileFollower *follower,
                                ProcessOutput::Reader reader, const ServiceRecord::Process &process,
                                ProcessWatch *watch, std::optional<quint64> groupAskedAt,
                                const QString &recordFailure, QObject *parent);

    // A server the service's start command handed its work to before it
    // ended (a daemon in a session of its own, a multiplexer's pane),
    // followed by `watch` as a take-up is and recorded in its place. What it
    // writes through the start's output is still read by the start's own
    // object, so it has no output of its own (output() is null).
    static HeldProcess *handedOver(const ServiceConfig &config, ServiceRecord record,
                                   const ServiceRecord::Process &server, ProcessWatch *watch, QObject *parent);

    qint32 pid() const override { return m_pid; }
    // Started by this run (its child), not taken up from a former one: its
    // group's members are among the program's family.
    bool startedHere() const override { return m_child != nullptr; }
    bool isRunning() const override;
    // The exit code or signal of a process started here; 0 otherwise.
    int terminationStatus() const { return m_status; }
    // Once it has ended: with its status when it was started here.
    ProcessEnd end() const { return m_end; }
    // The port of the service it runs for.
    qint64 port() const { return m_port; }
    QUuid serviceId() const override { return m_serviceId; }
    // When its process started (the kernel's clock of start times), when known.
    std::optional<quint64> startedAt() const { return m_startedAt; }
    // Null for a server handed the work (handedOver).
    ProcessOutput *output() const { return m_output; }
    // Its end was asked for (a stop, a port freed, a quit): when it comes
    // it is not a failure.
    void markEndAsked() { m_endAsked = true; }
    bool isEndAsked() const { return m_endAsked; }
    bool signalProcess(int signalNumber);
    // To the group the program made it leader of, while that number is its
    // own (see ownsGroupNumber).
    bool signalGroup(int signalNumber);
    // Its leader is not yet reaped (it runs, or it was started here and is
    // kept unreaped after its end), so its group's number cannot have gone to
    // another process.
    bool ownsGroupNumber() const override;

    // A stop asked its group to end: from here until the stop has judged
    // it (groupJudged), the group counts as live and the object stays,
    // keeping its ended leader unreaped. "<folder>/<id>.stop" (with when the
    // end was asked) and the record stay until nothing of the group runs, so
    // a later run finishes the stop when this run could not (it was
    // killed), also once the leader has ended.
    void groupEndAsked();
    // Its leader ended unasked: it stays unreaped (and this object with
    // it) while the group may live, so that group's number stays the
    // program's for a later stop or start to end what is left of it, and
    // the record stays with it; until groupJudged().
    void keepGroup() { m_group.keep(); }
    // Nothing of the group runs any more (the ended leader is reaped, the
    // record goes and the object may go), or what outlived the stop still
    // runs. Told by groupSettled().
    void groupJudged(bool ended) override;
    // It runs, or a stop still follows its group or could not end it, or
    // its group is kept after its unasked end.
    bool mayHaveLiveGroup() const { return isRunning() || m_group.lives(); }
    // A stop follows its group and has not judged it yet.
    bool isGroupFollowed() const override { return m_group.isFollowed(); }
    // When the group's end was asked (the kernel's clock of start times).
    std::optional<quint64> groupAskedAt() const override { return m_group.askedAt(); }
    // The signal to what of its group is its own: the group and its leader
    // while the number is its own; else (its leader ended and is no longer
    // held, once a stop had asked the group to end) each member of the group
    // that carries the service's mark. Walks /proc in that case only.
    void signalOwnGroup(int signalNumber) override;
    // Its record goes now: a later run must not take its end for one it
    // did not see (the quit sweep ends it, and the program may be gone
    // before the end is told). The record and the stop mark go only while
    // they are still its own (its pid and start time, its group's stop):
    // a later start of the service may have written its own under the same
    // names meanwhile.
    void forgetRecord();

Q_SIGNALS:
    void finished();
    // A file a later run would need could not be written (`reason`: a
    // full disk, the folder gone): without it that run does not find the
    // process, or does not finish its stop. Told from the event loop.
    void recordNotWritten(HeldProcess::RecordFile file, const QString &reason);

private:
    HeldProcess(const ServiceConfig &config, ServiceRecord record, OutputFileFollower *follower,
                ProcessOutput::Reader reader, bool answers, QObject *parent);
    void tellRecordFailure(RecordFile file, const QString &reason);
    void processEnded();
    void endIfDone();

    ServiceRecord m_record; // and the output folder, as opened when this began
    ProcessOutput *m_output = nullptr;
    ProcessGroup m_group;
    QUuid m_serviceId;
    qint64 m_port = 0;
    ChildProcess *m_child = nullptr;
    ProcessWatch *m_watch = nullptr;
    qint32 m_pid = 0;
    std::optional<quint64> m_startedAt;
    int m_status = 0;
    ProcessEnd m_end;
    bool m_endAsked = false;
    bool m_processEnded = false;
};
