#pragma once

#include "runtime/OutputHandoff.h"
#include "state/ServiceConfig.h"

#include <QObject>

#include <memory>

class OutputFileFollower;
class ServiceOutput;

// One service's output as the capture thread reads it: the follower's bytes
// split into lines, automatic responses found, losses told, each put into
// the handoff in order for the main thread to take (prepared on the way
// when the handoff has a preparation); ready() when the handoff's next stage
// is to be told. Made on the main thread and then
// moved to the capture thread with what it owns; from then on only drain()
// is called from outside, queued, and it goes by deleteLater().
class OutputReader : public QObject
{
    Q_OBJECT
public:
    // `follower` becomes this reader's. `answers`: whether the service's
    // input is ours, so that responses are sent (an "input" event).
    OutputReader(OutputFileFollower *follower, QList<AutoResponse> responses, int fragmentPauseMs, bool answers,
                 std::shared_ptr<OutputHandoff> handoff);

    // Reads what is there to its end (see OutputFileFollower::drain), then
    // hands on what is left and an "ended" event.
    void drain();
    // The last "dropped" event was taken (see OutputFileFollower::reportTold).
    void reportTold();

Q_SIGNALS:
    void ready();

private:
    void put(OutputHandoff::Event event);

    std::shared_ptr<OutputHandoff> m_handoff;
    OutputFileFollower *m_follower;
    ServiceOutput *m_output;
};
