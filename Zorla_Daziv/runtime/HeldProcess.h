#pragma once

#include "runtime/OutputLines.h"
#include "runtime/ProcessEnd.h"
#include "runtime/ReadPace.h"
#include "runtime/ServiceMark.h"
#include "runtime/ServiceOutput.h"
#include "runtime/ServiceRecord.h"
#include "state/ServiceConfig.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class ChildProcess;
class HandoffTaker;
class OutputFileFollower;
class OutputReader;
class ProcessWatch;
class QThread;

// One local service's process as the runtime holds it. Its output never goes
// through a pipe that ends with this program: the keeper program copies it
// into "<folder>/<id>.log" (bounded, kept across runs), and this object
// follows that file (lines it had no time to read before they were rotated
// away are skipped and told through the reader's onDropped). The file is read,
// split into lines and answered on the capture thread (OutputReader); this
// object, on its own thread, hands the lines on in order, a read's lines
// per turn of the event loop and at the reader's pace. "<folder>/<id>.pid" names the process while it runs (and
// while a stop still ends what is left of its group), so a later run of the
// program can take it up instead of starting it twice.
// The object goes (deleteLater) once the process has ended and its output has
// been read to the end.
//
// The folder and the state folder above it are opened without following a
// link, and the files are made, read and removed relative to that handle,
// so a folder swapped for a link while the program runs is not written
// through (the keeper checks the same on its own).
class HeldProcess : public QObject
{
    Q_OBJECT
public:
    struct Files {
        QString folder; // private (0700), created when missing
        QString keeper; // the keeper program
        qint64 bytesPerFile = 4 * 1024 * 1024;
    };

    struct Reader {
        OutputLines onLines; // the lines of one read together
        ServiceOutput::DropHandler onDropped; // once per loss; may be empty
        QList<AutoResponse> responses; // the enabled ones
        int fragmentPauseMs = 100;
        int dropReportMs = 5000; // at most one onDropped per this
        // Shared by the services' readers, so that floods from several take
        // no more of the loop together than one; null: a pace of its own.
        // It paces what the lines cost this object's thread (the store, the
        // rules), not the reading.
        std::shared_ptr<ReadPace> pace;
        // Where the output is read; null: on this object's thread.
        QThread *thread = nullptr;
        // Where onLines' preparation runs; null: where it is read.
        QThread *preparation = nullptr;
    };

    // Starts the start command through the login shell in the service's
    // folder. The keeper and the shell are started on a thread of their own (each
    // start waits until the child runs its program, which on a busy machine
    // waits for a core), its record written there too, so a run that ends
    // meanwhile leaves it to be taken up; `landed` then gets the process, or
    // null with the error, on the thread of `parent`, and nothing once
    // `parent` is gone.
    using Landed = std::function<void(HeldProcess *process, const QString &error)>;
    // The two files a later run reads (see ServiceRecord).
    enum class RecordFile { process, stopMark };
    static void launch(const ServiceConfig &config, const Files &files, Reader reader, QObject *parent,
                       Landed landed);
    // The process a run before this one started for the service, while it
    // still lives; null otherwise (a stale record is removed, its pid put in
    // `ended`: the process ended while no run of the program was there to
    // see it). The record is believed only when it is this user's file and
    // the process it names carries the service's mark; else the first of
    // `marked` (the service's, see ServiceMark::processes) that still runs
    // and holds something of the service (it listens on its port, or is in
    // the group of the process recorded) is taken up and recorded; one that
    // holds nothing of it is not the service. Without `marked` (not looked
    // for yet) a record that is not believed is left as it is, for a
    // take-up that knows them. The output folder is made again when it has
    // gone and a marked process holds the port. Its input is not ours, so
    // automatic responses are not sent. `stopAsked` is set when a stop of
    // what it found was still under way when the earlier run ended (its
    // `.stop` mark names that leader, in this boot; any other is removed).
    // Such a stop whose leader has ended since still has its group to end:
    // the object then holds that group alone (not running,
    // mayHaveLiveGroup()).
    static HeldProcess *takeUp(const ServiceConfig &config, const Files &files, Reader reader, QObject *parent,
                               const std::optional<QList<ServiceMark::Marked>> &marked = QList<ServiceMark::Marked>(),
                               std::optional<qint32> *ended = nullptr, bool *stopAsked = nullptr);
    ~HeldProcess() override;

    static QString outputPath(const Files &files, const QUuid &serviceId);
    // Whether two paths name one file: through links when both are there, as
    // written otherwise.
    static bool isSameFile(const QString &a, const QString &b);
    static QString recordPath(const Files &files, const QUuid &serviceId);

    qint32 pid() const { return m_pid; }
    // Started by this run (its child), not taken up from a former one: its
    // group's members are among the program's family.
    bool startedHere() const { return m_child != nullptr; }
    bool isRunning() const;
    // The exit code or signal of a process started here; 0 otherwise.
    int terminationStatus() const { return m_status; }
    // Once it has ended: with its status when it was started here.
    ProcessEnd end() const { return m_end; }
    // The port of the service it runs for.
    qint64 port() const { return m_port; }
    // Where following the kept output began: what is before it was not read.
    qint64 outputStart() const { return m_outputStart; }
    // Until releaseOutput(), the lines read are not handed on (see
    // HandoffTaker::defer): what came before them goes first.
    void deferOutput();
    void releaseOutput();
    // When its process started (the kernel's clock of start times), when known.
    std::optional<quint64> startedAt() const { return m_startedAt; }
    // Its end was asked for (a stop, a port freed, a quit): when it comes
    // it is not a failure.
    void markEndAsked() { m_endAsked = true; }
    bool isEndAsked() const { return m_endAsked; }
    // Its output has been read to the end (it goes soon after).
    bool isOutputRead() const { return m_outputEnded; }
    bool signalProcess(int signalNumber);
    // To the group the program made it leader of, while that number is its
    // own (see ownsGroupNumber).
    bool signalGroup(int signalNumber);
    // Its leader is not yet reaped (it runs, or it was started here and is
    // kept unreaped after its end), so its group's number cannot have gone to
    // another process.
    bool ownsGroupNumber() const;

    // A stop asked its group to end: from here until the stop has judged
    // it (groupJudged), the group counts as live and the object stays,
    // keeping its ended leader unreaped. "<folder>/<id>.stop" (with when the
    // end was asked) and the record stay until nothing of the group runs, so
    // a later run finishes the stop when this run could not (it was
    // killed), also once the leader has ended.
    void groupEndAsked();
    // Its leader ended unasked: it stays unreaped (and this object with
    // it) while the group may live, so that group's number stays the
    // program's for a later stop or start to end what is left of it; until
    // groupJudged().
    void keepGroup() { m_groupLives = true; }
    // Nothing of the group runs any more (the ended leader is reaped, the
    // record goes and the object may go), or what outlived the stop still
    // runs. Told by groupSettled().
    void groupJudged(bool ended);
    // It runs, or a stop still follows its group or could not end it.
    bool mayHaveLiveGroup() const { return isRunning() || m_groupLives; }
    // A stop follows its group and has not judged it yet.
    bool isGroupFollowed() const { return m_groupFollowed; }
    // When the group's end was asked (the kernel's clock of start times).
    std::optional<quint64> groupAskedAt() const { return m_groupAskedAt; }
    QUuid serviceId() const { return m_serviceId; }
    // The signal to what of its group is its own: the group and its leader
    // while the number is its own; else (its leader ended and is no longer
    // held, once a stop had asked the group to end) each member of the group
    // that carries the service's mark. Walks /proc in that case only.
    void signalOwnGroup(int signalNumber);
    static void signalMarkedMembers(qint32 group, const QUuid &serviceId, int signalNumber);
    // Its record goes now: a later run must not take its end for one it
    // did not see (the quit sweep ends it, and the program may be gone
    // before the end is told). The record and the stop mark go only while
    // they are still its own (its pid and start time, its group's stop):
    // a later start of the service may have written its own under the same
    // names meanwhile.
    void forgetRecord();

Q_SIGNALS:
    void finished();
    // What it wrote has been read to the end and handed on.
    void outputRead();
    // A stop has judged its group (see groupJudged).
    void groupSettled();
    // A file a later run would need could not be written (`reason`: a
    // full disk, the folder gone): without it that run does not find the
    // process, or does not finish its stop. Told from the event loop.
    void recordNotWritten(HeldProcess::RecordFile file, const QString &reason);

private:
    void tellRecordFailure(RecordFile file, const QString &reason);
    HeldProcess(ServiceRecord record, OutputFileFollower *follower, Reader reader, bool answers, QObject *parent);
    void processEnded();
    void outputEnded();
    void endIfDone();

    ServiceRecord m_record; // and the output folder, as opened when this began
    qint64 m_outputStart; // read once: the follower lives on the capture thread
    OutputReader *m_reader; // on the capture thread; goes by deleteLater()
    HandoffTaker *m_taker;
    QUuid m_serviceId;
    ChildProcess *m_child = nullptr;
    ProcessWatch *m_watch = nullptr;
    qint32 m_pid = 0;
    std::optional<quint64> m_startedAt;
    int m_status = 0;
    ProcessEnd m_end;
    qint64 m_port = 0;
    bool m_endAsked = false;
    bool m_groupLives = false;
    bool m_groupFollowed = false;
    std::optional<quint64> m_groupAskedAt;
    bool m_processEnded = false;
    bool m_outputEnding = false; // its rest is being read
    bool m_outputEnded = false;
};
