/*
 * Writes beside each held process the run state and diagnosis its service shows, as they change. A
 * change to one service records that service. A diagnostics change names no service, so every held
 * one is rewritten. Services with no held process are never recorded.
 */
#include "runtime/ShownRunRecorder.h"

#include "runtime/HeldProcess.h"
#include "runtime/ProcessService.h"
#include "runtime/ServiceLedger.h"
#include "state/DazivState.h"

ShownRunRecorder::ShownRunRecorder(DazivState *state, const ProcessService *processes, QObject *parent)
    : QObject(parent), m_state(state), m_processes(processes)
{
    connect(&m_state->runs(), &ServiceRuns::serviceChanged, this, &ShownRunRecorder::record);
    connect(&m_state->runs(), &ServiceRuns::diagnosticsChanged, this, &ShownRunRecorder::recordAll);
}

// A service unknown to the store, or with no process held for it in the ledger, is skipped.
void ShownRunRecorder::record(const QUuid &serviceId)
{
    const ServiceStatus *status = m_state->runs().find(serviceId);
    const ServiceLedger::Entry *entry = m_processes->ledger()->find(serviceId);
    // Between two states (starting, stopping) the last one stays.
    if (!status || !entry || !entry->held() || !ShownRun::isKept(status->runState))
        return;
    entry->held()->recordShown(status->runState, m_state->runs().diagnosis(serviceId));
}

void ShownRunRecorder::recordAll()
{
    // Held processes already destroyed leave null pointers here, which are skipped.
    for (const QPointer<HeldProcess> &held : m_processes->ledger()->held())
        if (held)
            record(held->serviceId());
}
