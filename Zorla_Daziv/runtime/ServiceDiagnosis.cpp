/*
 * Turns two signs of trouble into stored diagnoses. A significant log line is diagnosed on a later
 * turn of the event loop. A hung check reads the process's CPU use on a pool thread and hands the
 * reading back to the main thread. Both paths consult one per-service time map that holds back
 * further automatic diagnoses for the cooldown. A hung finding also keeps its pid and process
 * start time, so hungProcess can give them to a fix.
 */
#include "runtime/ServiceDiagnosis.h"

#include "platform/Background.h"
#include "platform/ProcessInfo.h"
#include "runtime/DiagnosticService.h"
#include "runtime/ServiceLog.h"
#include "state/DazivState.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

ServiceDiagnosis::ServiceDiagnosis(DazivState *state, CpuUsage cpuUsage, Clock now, Timings timings, QObject *parent)
    : QObject(parent), m_state(state), m_cpuUsage(std::move(cpuUsage)), m_now(std::move(now)), m_timings(timings)
{
}

bool ServiceDiagnosis::coolingDown(const QUuid &serviceId) const
{
    const auto it = m_lastAutoDiagnosis.constFind(serviceId);
    // An entry holds back while fewer than cooldownSeconds have passed: with 30, an entry 29.5 s
    // old holds back (29.5 < 30) and one exactly 30 s old does not.
    return it != m_lastAutoDiagnosis.cend() && double(it->msecsTo(m_now())) / 1000.0 < m_timings.cooldownSeconds;
}

void ServiceDiagnosis::log(const QUuid &serviceId, LogLevel level, const QString &message)
{
    ServiceLog::append(&m_state->logs(), serviceId, level, message, m_now());
}

void ServiceDiagnosis::fromLogLine(const QString &line, const QUuid &serviceId)
{
    if (!DiagnosticService::isSignificantLogLine(line) || coolingDown(serviceId))
        return;
    // Set before anything else is known, so a line that yields nothing holds
    // back the next attempt as well.
    m_lastAutoDiagnosis.insert(serviceId, m_now());
    const std::optional<ServiceConfig> config = m_state->config().services().find(serviceId);
    if (!config)
        return;
    // The recent lines are copied now, so the delayed diagnosis works from the log as it stood
    // when this line arrived.
    const QStringList recent = ServiceLog::recentMessages(&m_state->logs(), serviceId, DiagnosticService::recentLineWindow);
    // With `this` as the timer's context, the queued diagnosis is dropped if this object is
    // destroyed before the next turn.
    QTimer::singleShot(0, this, [this, serviceId, config, recent, line] {
        const DiagnosticResult found = DiagnosticService::diagnose(serviceId, *config, recent, line, m_now());
        m_state->runs().setDiagnosis(serviceId, found);
        Q_EMIT diagnosed(serviceId, found.summary);
    });
}

void ServiceDiagnosis::checkHung(const QUuid &serviceId, qint32 pid)
{
    if (coolingDown(serviceId) || !m_state->config().services().find(serviceId))
        return;
    // Without a readable start time no check is made; the start time is stored with the pid in any
    // hung finding.
    const std::optional<quint64> startTime = ProcessInfo::startTime(pid);
    if (!startTime)
        return;
    // The blocking CPU function is copied so the worker never touches this object. The QPointer
    // lets the queued result, run on the application object's thread, be dropped if this object is
    // gone by then.
    QPointer<ServiceDiagnosis> self(this);
    const CpuUsage cpuUsage = m_cpuUsage;
    Background::pool().start([self, cpuUsage, serviceId, pid, startTime] {
        const std::optional<double> cpu = cpuUsage(pid);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, serviceId, pid, startTime, cpu] {
                if (self)
                    self->recordHung(serviceId, pid, *startTime, cpu);
            },
            Qt::QueuedConnection);
    });
}

// Only a reading above hungCpuThreshold counts; the negated comparison also turns away a NaN
// reading, which compares false both ways.
void ServiceDiagnosis::recordHung(const QUuid &serviceId, qint32 pid, quint64 startTime, std::optional<double> cpu)
{
    // Nothing found sets no hold-back, so the next failed check asks again.
    if (!cpu || !(*cpu > DiagnosticService::hungCpuThreshold))
        return;
    m_lastAutoDiagnosis.insert(serviceId, m_now());
    m_hung.insert(serviceId, {pid, startTime});
    const DiagnosticResult found = DiagnosticService::hungProcess(serviceId, pid, *cpu, m_now());
    m_state->runs().setDiagnosis(serviceId, found);
    log(serviceId, LogLevel::error, DiagnosticService::hungProcessLogLine(pid, *cpu));
    Q_EMIT diagnosed(serviceId, found.summary);
}

std::optional<FixRunner::HungProcess> ServiceDiagnosis::hungProcess(const QUuid &serviceId) const
{
    const auto hung = m_hung.constFind(serviceId);
    return hung == m_hung.cend() ? std::nullopt : std::optional<FixRunner::HungProcess>(*hung);
}
