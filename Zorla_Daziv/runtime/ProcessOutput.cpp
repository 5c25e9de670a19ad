#include "runtime/ProcessOutput.h"

#include "runtime/HandoffPreparer.h"
#include "runtime/HandoffTaker.h"
#include "runtime/OutputFileFollower.h"
#include "runtime/OutputHandoff.h"
#include "runtime/OutputReader.h"

#include <QThread>

ProcessOutput::ProcessOutput(OutputFileFollower *follower, Reader reader, bool answers, Input input, QObject *parent)
    : QObject(parent), m_start(follower->startPosition())
{
    const auto handoff = std::make_shared<OutputHandoff>(reader.onLines.prepare());
    follower->setDropReportInterval(reader.dropReportMs);
    // The reader never rests for the pace: what the lines cost here does.
    follower->setPace(std::make_shared<ReadPace>(1.0));
    follower->setChangeHub(std::move(reader.changes));
    m_reader = new OutputReader(follower, std::move(reader.responses), reader.fragmentPauseMs, answers, handoff);
    HandoffTaker::Handlers handlers;
    handlers.preparedLines = reader.onLines.take();
    handlers.dropped = [this, onDropped = std::move(reader.onDropped)](qint64 bytes) {
        // The next report an interval after this one is told, not after it was read.
        QMetaObject::invokeMethod(m_reader, &OutputReader::reportTold, Qt::QueuedConnection);
        if (onDropped)
            onDropped(bytes);
    };
    handlers.input = std::move(input);
    handlers.ended = [this] {
        if (m_read)
            return;
        m_read = true;
        Q_EMIT read();
    };
    m_taker = new HandoffTaker(handoff, std::move(reader.pace), std::move(handlers), this);
    HandoffPreparer::link(m_reader, &OutputReader::ready, m_taker, &HandoffTaker::handedOn, handoff,
                          reader.preparation ? reader.preparation : reader.thread);
    if (reader.thread)
        m_reader->moveToThread(reader.thread);
}

ProcessOutput::~ProcessOutput()
{
    // On its own thread: the follower's files and watch close there.
    m_reader->deleteLater();
}

void ProcessOutput::defer()
{
    m_taker->defer();
}

void ProcessOutput::release()
{
    m_taker->release();
}

void ProcessOutput::drain()
{
    if (m_draining)
        return;
    m_draining = true;
    QMetaObject::invokeMethod(m_reader, &OutputReader::drain, Qt::QueuedConnection);
}
