/*
 * Records failures the runtime observes: the service goes to error, the summary goes to its log,
 * and a diagnosis is built and stored. Unless a stop failed, the service's own output since the
 * ledger's run mark is checked for a recognised cause, whose summary and fix then replace the
 * general ones. A per-service map keeps the id of the diagnosis recorded as holding only while
 * outlived processes run. An endedWhileClosed diagnosis can be rebuilt later with the fuller
 * output, keeping its id and time.
 */
#include "runtime/ServiceFailures.h"

#include "runtime/DiagnosticService.h"
#include "runtime/ServiceLedger.h"
#include "runtime/ServiceLog.h"
#include "state/DazivState.h"

namespace {

// The number of recent log lines attached to each diagnosis as context.
constexpr qsizetype startFailureContextLines = 10;

} // namespace

ServiceFailures::ServiceFailures(DazivState *state, std::function<QDateTime()> now,
                                 std::shared_ptr<const ServiceLedger> ledger)
    : m_state(state), m_now(std::move(now)), m_ledger(std::move(ledger))
{
}

void ServiceFailures::record(const QUuid &id, const Failure &failure)
{
    m_state->runs().setRunState(id, ServiceRunState::error);
    ServiceLog::append(&m_state->logs(), id, LogLevel::error, failure.summary, m_now());
    // Built after the summary is appended, so the summary is among its context lines. Its fresh id
    // is what the outlived map keys, so a later diagnosis no longer matches; a failure without the
    // flag clears the entry.
    const DiagnosticResult told = diagnosis(id, failure);
    // Known before the diagnosis is shown: what outlived may have ended
    // already.
    if (failure.whileOutlivedRuns)
        m_whileOutlivedRuns.insert(id, told.id);
    else
        m_whileOutlivedRuns.remove(id);
    m_state->runs().setDiagnosis(id, told);
}

bool ServiceFailures::whileOutlivedRuns(const QUuid &id, const DiagnosticResult &shown) const
{
    const auto it = m_whileOutlivedRuns.constFind(id);
    return it != m_whileOutlivedRuns.cend() && *it == shown.id;
}

void ServiceFailures::retellEndOnceReadBack(const QUuid &id)
{
    // An end told before its last lines were there is told again with them.
    const std::optional<DiagnosticResult> told = m_state->runs().diagnosis(id);
    if (!told || told->event != DiagnosticEvent::endedWhileClosed)
        return;
    DiagnosticResult again =
        diagnosis(id, {told->event, told->summary, told->detail, told->suggestedFix.value_or(QString())});
    // Keeping the id keeps whileOutlivedRuns matching the rebuilt diagnosis, and keeping the
    // timestamp keeps it dated to the end it tells.
    again.id = told->id;
    again.timestamp = told->timestamp;
    m_state->runs().setDiagnosis(id, again);
}

DiagnosticResult ServiceFailures::diagnosis(const QUuid &id, const Failure &failure) const
{
    DiagnosticResult diagnosis;
    // Every diagnosis gets a new id, which is how whileOutlivedRuns tells one record from the
    // next.
    diagnosis.id = QUuid::createUuid();
    diagnosis.serviceId = id;
    diagnosis.timestamp = m_now();
    diagnosis.summary = failure.summary;
    diagnosis.detail = failure.detail;
    diagnosis.suggestedFix = failure.suggestedFix;
    diagnosis.logContext = ServiceLog::recentMessages(&m_state->logs(), id, startFailureContextLines);
    diagnosis.severity = DiagnosticSeverity::error;
    diagnosis.event = failure.event;
    // A process that would not end printed nothing about that.
    const std::optional<ServiceConfig> config = m_state->config().services().find(id);
    // Without the service's configuration there is nothing to recognise against, so the general
    // diagnosis stands.
    if (failure.event == DiagnosticEvent::stopFailed || !config)
        return diagnosis;
    // "Cannot find module" says more than "ended with status 1", and has a fix.
    if (const std::optional<DiagnosticResult> known =
            DiagnosticService::recognise(id, *config, runOutput(id), diagnosis.timestamp)) {
        diagnosis.summary = known->summary;
        // The general detail is dropped along with the general summary it completed.
        diagnosis.detail.reset();
        diagnosis.rootCause = known->rootCause;
        diagnosis.suggestedFix = known->suggestedFix;
        diagnosis.fixCommand = known->fixCommand;
    }
    return diagnosis;
}

QStringList ServiceFailures::runOutput(const QUuid &id) const
{
    const LogStore &logs = m_state->logs();
    const QList<LogEntry> &entries = logs.logEntries();
    // Only entries after the run mark count, so an earlier run's output is never taken as this
    // failure's cause.
    const qsizetype first = logs.firstLogIndexAfter(m_ledger->runMark(id));
    QStringList lines;
    // Walks back from the newest entry and stops at recentLineWindow lines of this service;
    // prepending keeps them oldest first.
    for (qsizetype i = entries.size() - 1; i >= first && lines.size() < DiagnosticService::recentLineWindow; --i)
        if (entries.at(i).serviceId == id)
            lines.prepend(entries.at(i).message);
    return lines;
}
