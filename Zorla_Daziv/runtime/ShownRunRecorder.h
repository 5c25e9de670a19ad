#pragma once

#include <QObject>
#include <QUuid>

class DazivState;
class ProcessService;

// Keeps how each local service is shown beside the record of the process
// held for it (HeldProcess::recordShown), whenever its run state or its
// diagnosis changes: a later run that takes that process up shows the
// service as this one did (a failure with part of it still running, a
// running one's diagnosis). Main thread.
class ShownRunRecorder : public QObject
{
    Q_OBJECT
public:
    ShownRunRecorder(DazivState *state, const ProcessService *processes, QObject *parent = nullptr);

private:
    void record(const QUuid &serviceId);
    void recordAll();

    DazivState *m_state;
    const ProcessService *m_processes;
};
