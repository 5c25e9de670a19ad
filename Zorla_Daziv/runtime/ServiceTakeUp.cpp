#include "runtime/ServiceTakeUp.h"

#include "platform/Background.h"
#include "platform/ProcessInfo.h"
#include "runtime/LastLinesReader.h"
#include "runtime/ServiceFiles.h"
#include "runtime/ServiceLog.h"
#include "runtime/ServiceOutputStore.h"
#include "runtime/ShownRunRecorder.h"
#include "state/DazivState.h"

#include <QFileInfo>
#include <QScopeGuard>

ServiceTakeUp::ServiceTakeUp(DazivState *state, ProcessService *processes, ServiceOutputStore *output,
                             std::function<QDateTime()> now, QObject *parent)
    : QObject(parent), m_state(state), m_processes(processes), m_output(output), m_now(std::move(now))
{
    new ShownRunRecorder(state, processes, this);
}

std::optional<ProcessService::TakeUpResult>
ServiceTakeUp::takeUp(const ServiceConfig &config, const std::optional<QList<ServiceMark::Marked>> &marked)
{
    if (!m_swept) {
        m_swept = true;
        removeStaleTemporaries();
    }
    const QUuid id = config.id;
    // A process the program holds already is followed already; a log file
    // that is the kept output is read back by the log capture.
    const bool readsBack = !m_processes->hasLiveProcess(id) && !keptOutputIsLogFile(config);
    // Its new lines wait for the ones read back, which came before them.
    const ProcessService::TakeUpResult takenUp =
        m_processes->takeUp(config, m_output->linesHandler(id), m_output->dropHandler(id), readsBack, marked);
    // Settled once the processes that carry its mark are known, unless a
    // stop the run before could not finish is to be finished.
    if (!takenUp.pid && !takenUp.stopAsked && !marked)
        return std::nullopt;
    if (readsBack)
        readBackKeptOutput(config, takenUp.outputStart);
    if (const std::optional<qint32> pid = takenUp.pid)
        showAsBefore(id, *pid, takenUp.shown);
    return takenUp;
}

void ServiceTakeUp::showAsBefore(const QUuid &id, qint32 pid, const FormerRun::Shown &shown)
{
    // What the run before showed of the process its record named; else a
    // member of that process's group that outlived it is part of the
    // service still running, not the service.
    const ServiceRunState state = shown.asShown ? shown.asShown->state
                                  : shown.partOnly ? ServiceRunState::stopped
                                                   : ServiceRunState::running;
    ServiceRuns &runs = m_state->runs();
    if (state == ServiceRunState::running) {
        runs.setRunState(id, state, pid);
        // Its uptime goes on from when it began, not from now.
        if (const std::optional<quint64> began = ProcessInfo::startTime(pid))
            if (const std::optional<QDateTime> at = ProcessInfo::wallClockTime(*began))
                runs.setStartedAt(id, *at);
    } else {
        runs.setRunState(id, state);
        runs.setProcessesRun(id, true);
    }
    runs.markSpawnedByUs(id);
    if (shown.asShown && shown.asShown->diagnosis)
        runs.setDiagnosis(id, *shown.asShown->diagnosis);
}

void ServiceTakeUp::removeStaleTemporaries() const
{
    // Of the services nothing is written for now: none at launch.
    QList<QUuid> idle;
    for (const ServiceConfig &service : m_state->config().services()) {
        const ServiceLedger::Entry *entry = m_processes->ledger()->find(service.id);
        if (service.type != ServiceType::remote && (!entry || (!entry->held() && !entry->launching() && !entry->operation())))
            idle.append(service.id);
    }
    m_processes->files().removeStaleTemporaries(idle);
}

bool ServiceTakeUp::keptOutputIsLogFile(const ServiceConfig &config) const
{
    return config.logFilePath
        && ServiceFiles::isSameFile(*config.logFilePath, m_processes->files().outputPath(config.id));
}

void ServiceTakeUp::readBackKeptOutput(const ServiceConfig &config, std::optional<qint64> end)
{
    const QFileInfo path(m_processes->files().outputPath(config.id));
    const QUuid id = config.id;
    runInBackground<QStringList>(
        this,
        [folder = path.path(), name = path.fileName(), end] {
            return LastLinesReader::readKept(folder, name, readBackLines, end);
        },
        [this, id](const QStringList &lines) {
            // The lines read since the take-up follow these.
            const auto release = qScopeGuard([this, id] { m_processes->releaseOutput(id); });
            if (lines.isEmpty() || !m_state->config().services().find(id))
                return;
            ServiceLog::appendReadBack(&m_state->logs(), id, lines, m_now());
            Q_EMIT readBack(id);
        });
}
