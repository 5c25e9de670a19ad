/*
 * Connects one service's output follower to a ServiceOutput and the shared handoff. Bytes read go
 * to the ServiceOutput. Its lines and responses, and the follower's losses and end, each become a
 * handoff event through put(). put() emits ready() only when the next stage had nothing waiting.
 */
#include "runtime/OutputReader.h"

#include "runtime/OutputFileFollower.h"
#include "runtime/ServiceOutput.h"

#include <QPointer>

OutputReader::OutputReader(OutputFileFollower *follower, QList<AutoResponse> responses, int fragmentPauseMs,
                           bool answers, std::shared_ptr<OutputHandoff> handoff)
    : m_handoff(std::move(handoff)), m_follower(follower)
{
    using Kind = OutputHandoff::Event::Kind;
    m_follower->setParent(this);
    ServiceOutput::InputWriter writeInput;
    if (answers)
        writeInput = [this](const QByteArray &bytes) { put({Kind::input, {}, 0, bytes}); };
    m_output = new ServiceOutput(
        [this](const QStringList &lines) { put({Kind::lines, lines, 0, {}}); },
        std::move(responses), fragmentPauseMs, std::move(writeInput), this);
    // What a read cut at its end is the start of a line while the rest waits.
    m_output->setMoreWaits([follower = QPointer<OutputFileFollower>(follower)] {
        return follower && follower->hasUnread();
    });
    // Reading stops while the main thread has this much to take.
    m_follower->setPauseWhile([handoff = m_handoff] { return handoff->isFull(); });
    connect(m_follower, &OutputFileFollower::bytesRead, m_output, &ServiceOutput::take);
    connect(m_follower, &OutputFileFollower::discontinued, m_output, &ServiceOutput::discontinue);
    connect(m_follower, &OutputFileFollower::outputDropped, this,
            [this](qint64 bytes) { put({Kind::dropped, {}, bytes, {}}); });
    // finish() runs before the ended event is put, so anything it hands on through the lines
    // handler reaches the queue ahead of the end.
    connect(m_follower, &OutputFileFollower::drained, this, [this] {
        m_output->finish();
        put({Kind::ended, {}, 0, {}});
    });
}

void OutputReader::drain()
{
    m_follower->drain();
}

void OutputReader::reportTold()
{
    m_follower->reportTold();
}

void OutputReader::put(OutputHandoff::Event event)
{
    // Only a put into an empty stage signals, so a burst of reads emits ready() once until that
    // stage catches up.
    if (m_handoff->put(std::move(event)))
        Q_EMIT ready();
}
