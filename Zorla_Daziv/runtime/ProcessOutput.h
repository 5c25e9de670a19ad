#pragma once

#include "runtime/OutputLines.h"
#include "runtime/ReadPace.h"
#include "runtime/ServiceOutput.h"
#include "state/ServiceConfig.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

class FileChangeHub;
class HandoffTaker;
class OutputFileFollower;
class OutputReader;
class QThread;

// What one service's process writes, as its kept output holds it: the
// keeper program copies the output into its bounded file, and this object
// follows that file (lines it had no time to read before they were rotated
// away are skipped and told through the reader's onDropped). The file is
// read, split into lines and answered on the capture thread (OutputReader);
// this object, on its own thread, hands the lines on in order, a read's
// lines per turn of the event loop and at the reader's pace.
class ProcessOutput : public QObject
{
    Q_OBJECT
public:
    struct Reader {
        OutputLines onLines; // the lines of one read together
        ServiceOutput::DropHandler onDropped; // once per loss; may be empty
        QList<AutoResponse> responses; // the enabled ones
        int fragmentPauseMs = 100;
        int dropReportMs = 5000; // at most one onDropped per this
        // After the end of a process taken up from a former run, how long
        // its keeper may go on copying what was left in the pipe before
        // the output is read to its end all the same (see KeeperEnd).
        int keeperEndWaitMs = 5000;
        // Shared by the services' readers, so that floods from several take
        // no more of the loop together than one; null: a pace of its own.
        // It paces what the lines cost this object's thread (the store, the
        // rules), not the reading.
        std::shared_ptr<ReadPace> pace;
        // Where the output is read; null: on this object's thread.
        QThread *thread = nullptr;
        // Where onLines' preparation runs; null: where it is read.
        QThread *preparation = nullptr;
        // The inotify instance the output file is watched with, shared by
        // the services' readers; null: one of its own.
        std::shared_ptr<FileChangeHub> changes;
    };
    using Input = std::function<void(const QByteArray &bytes)>;

    // Follows what `follower` opened (it goes with this object); automatic
    // responses go to `input`, and only when `answers` (a process taken up
    // from a former run reads no input of ours).
    ProcessOutput(OutputFileFollower *follower, Reader reader, bool answers, Input input, QObject *parent);
    ~ProcessOutput() override;

    // Where following began: what is before it was not read.
    qint64 startPosition() const { return m_start; }
    // Until release(), the lines read are not handed on (see
    // HandoffTaker::defer): what came before them goes first.
    void defer();
    void release();
    // The process has ended: what is left is read to the end. What is left
    // may be megabytes: it is read a block at a time and handed on a read
    // per turn, so the program goes on answering meanwhile.
    void drain();
    // Read to the end and handed on.
    bool isRead() const { return m_read; }

Q_SIGNALS:
    // What it wrote has been read to the end and handed on.
    void read();

private:
    qint64 m_start; // read once: the follower lives on the capture thread
    OutputReader *m_reader; // on the capture thread; goes by deleteLater()
    HandoffTaker *m_taker;
    bool m_draining = false;
    bool m_read = false;
};
