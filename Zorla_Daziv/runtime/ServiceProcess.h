#pragma once

#include "runtime/ProcessEnd.h"
#include "runtime/ReadPace.h"
#include "runtime/ServiceOutput.h"
#include "state/ServiceConfig.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class ChildProcess;
class OutputFileFollower;
class ProcessWatch;

// One local service's process as the runtime holds it. Its output never goes
// through a pipe that ends with this program: the keeper program copies it
// into "<folder>/<id>.log" (bounded, kept across runs), and this object
// follows that file (lines it had no time to read before they were rotated
// away are skipped and told through the reader's onDropped). "<folder>/<id>.pid" names the process while it runs, so
// a later run of the program can take it up instead of starting it twice.
// The object goes (deleteLater) once the process has ended and its output has
// been read to the end.
//
// The folder and the state folder above it are opened without following a
// link, and the files are made, read and removed relative to that handle,
// so a folder swapped for a link while the program runs is not written
// through (the keeper checks the same on its own).
class ServiceProcess : public QObject
{
    Q_OBJECT
public:
    struct Files {
        QString folder; // private (0700), created when missing
        QString keeper; // the keeper program
        qint64 bytesPerFile = 4 * 1024 * 1024;
    };

    struct Reader {
        ServiceOutput::LinesHandler onLines; // the lines of one read together
        ServiceOutput::DropHandler onDropped; // once per loss; may be empty
        QList<AutoResponse> responses; // the enabled ones
        int fragmentPauseMs = 100;
        int dropReportMs = 5000; // at most one onDropped per this
        // Shared by the services' readers, so that floods from several take
        // no more of the loop together than one; null: a pace of its own.
        std::shared_ptr<ReadPace> pace;
    };

    // Starts the start command through the login shell in the service's
    // folder. Null with `error` set when it could not be started.
    static ServiceProcess *launch(const ServiceConfig &config, const Files &files, Reader reader, QString *error,
                                  QObject *parent);
    // The process a run before this one started for the service, while it
    // still lives; null otherwise (a stale record is removed, its pid put in
    // `ended`: the process ended while no run of the program was there to
    // see it). Its input is not ours, so automatic responses are not sent.
    static ServiceProcess *takeUp(const ServiceConfig &config, const Files &files, Reader reader, QObject *parent,
                                  std::optional<qint32> *ended = nullptr);
    ~ServiceProcess() override;

    static QString outputPath(const Files &files, const QUuid &serviceId);
    // Whether two paths name one file: through links when both are there, as
    // written otherwise.
    static bool isSameFile(const QString &a, const QString &b);
    static QString recordPath(const Files &files, const QUuid &serviceId);

    qint32 pid() const { return m_pid; }
    bool isRunning() const;
    // The exit code or signal of a process started here; 0 otherwise.
    int terminationStatus() const { return m_status; }
    // Once it has ended: with its status when it was started here.
    ProcessEnd end() const { return m_end; }
    // The port of the service it runs for.
    qint64 port() const { return m_port; }
    // Where following the kept output began: what is before it was not read.
    qint64 outputStart() const;
    // Its end was asked for (a stop, a port freed, a quit): when it comes
    // it is not a failure.
    void markEndAsked() { m_endAsked = true; }
    bool isEndAsked() const { return m_endAsked; }
    // Its output has been read to the end (it goes soon after).
    bool isOutputRead() const { return m_outputEnded; }
    bool signalProcess(int signalNumber);
    bool signalGroup(int signalNumber);
    // Its record goes now: a later run must not take its end for one it
    // did not see (the quit sweep ends it, and the program may be gone
    // before the end is told).
    void forgetRecord();

Q_SIGNALS:
    void finished();
    // What it wrote has been read to the end and handed on.
    void outputRead();

private:
    ServiceProcess(int folder, const QString &recordName, OutputFileFollower *follower, ServiceOutput *output,
                   ServiceOutput::DropHandler onDropped, QObject *parent);
    void processEnded();
    void outputEnded();
    void endIfDone();

    int m_folder; // the output folder, as opened when this began
    QString m_recordName;
    OutputFileFollower *m_follower;
    ServiceOutput *m_output;
    ChildProcess *m_child = nullptr;
    ProcessWatch *m_watch = nullptr;
    qint32 m_pid = 0;
    int m_status = 0;
    ProcessEnd m_end;
    qint64 m_port = 0;
    bool m_endAsked = false;
    bool m_processEnded = false;
    bool m_outputEnding = false; // its rest is being read
    bool m_outputEnded = false;
};
