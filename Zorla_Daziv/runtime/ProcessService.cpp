/*
 * Carries out service operations on the main thread. Starts go to the starter and stops to the
 * stopper, and both work on the one ledger created here. This object builds each service's output
 * reader from its config and the timings, and takes up processes a former run left. Every reader
 * gets the same pace, capture thread and preparation thread. At construction it tries to adopt the
 * services' orphans, sets up a reaper and forwards the starter's signals. At destruction it
 * deletes the held processes it directly parents.
 */
#include "runtime/ProcessService.h"

#include "platform/ConfigPaths.h"
#include "platform/Diagnostics.h"
#include "platform/InstallLayout.h"
#include "platform/OrphanReaper.h"
#include "platform/ProcessFamily.h"
#include "runtime/FormerRun.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Keeps the enabled automatic responses in their config order. A config without any (nullopt)
// gives an empty list, so the reader answers nothing.
QList<AutoResponse> enabledResponses(const ServiceConfig &config)
{
    QList<AutoResponse> enabled;
    for (const AutoResponse &response : config.autoResponses.value_or(QList<AutoResponse>()))
        if (response.enabled)
            enabled.append(response);
    return enabled;
}

constexpr char keeperName[] = "zorla-varuv-output";

// Takes the first executable of two places: the file beside this program, then the installed
// helper location. If neither is executable, it falls back to the compiled-in build path when
// there is one, else to the beside path anyway.
QString keeperProgram()
{
    // Beside the program in a build folder; in an installed copy, among the
    // helper programs (libexec), which are not on the user's PATH.
    const QString folder = QCoreApplication::applicationDirPath();
    const QString beside = folder + QLatin1Char('/') + QLatin1String(keeperName);
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString installed = InstallLayout::outputKeeper(folder);
    if (QFileInfo(installed).isExecutable())
        return installed;
#ifdef ZORLA_OUTPUT_KEEPER_BUILD_PATH
    return QStringLiteral(ZORLA_OUTPUT_KEEPER_BUILD_PATH);
#else
    return beside;
#endif
}

} // namespace

ProcessService::ProcessService(const PortScannerService *scanner, const PortKiller *killer, QObject *parent)
    : ProcessService(scanner, killer, Timings(), parent)
{
}

ProcessService::ProcessService(const PortScannerService *scanner, const PortKiller *killer, Timings timings,
                               QObject *parent)
    : ProcessService(scanner, killer, timings, standardFiles(), parent)
{
}

// m_starter and m_stopper get m_files and m_ledger, which the class declares before them and so
// are already built here. Reordering those members would hand them unbuilt objects.
ProcessService::ProcessService(const PortScannerService *scanner, const PortKiller *killer, Timings timings,
                               Files files, QObject *parent)
    : QObject(parent), m_timings(timings), m_files(std::move(files)),
      m_starter(scanner, killer, timings, m_files, m_ledger, this), m_stopper(scanner, killer, timings, m_ledger)
{
    // What the services' shells leave behind stays below the program, to be
    // found among its family and reaped here once it ends.
    if (!ProcessFamily::adoptOrphans())
        Diagnostics::log(u"ProcessService", QStringLiteral("cannot adopt the services' orphans; their processes are "
                                                           "looked for among all processes"));
    // Parented to this object, so it lives as long as the service does.
    new OrphanReaper(this);
    // The starter's three signals become this object's own, with the same arguments.
    connect(&m_starter, &ServiceStarter::endedUnasked, this, &ProcessService::endedUnasked);
    connect(&m_starter, &ServiceStarter::recordNotWritten, this, &ProcessService::recordNotWritten);
    connect(&m_starter, &ServiceStarter::liveProcessesChanged, this, &ProcessService::liveProcessesChanged);
}

// The body runs before the members are destroyed, so m_capture and its thread still exist while
// each held process's reader is scheduled for deletion.
ProcessService::~ProcessService()
{
    // Their readers go to deleteLater() before the capture thread ends.
    qDeleteAll(findChildren<HeldProcess *>(Qt::FindDirectChildrenOnly));
}

ProcessService::Files ProcessService::standardFiles()
{
    Files files;
    const QString state = ConfigPaths::stateDirectory();
    // An empty state directory gives an empty folder rather than "/services" at the file system's
    // root.
    files.folder = state.isEmpty() ? QString() : state + QStringLiteral("/services");
    files.keeper = keeperProgram();
    return files;
}

// Fields go in Reader's declaration order. fragmentPauseMs takes the prompt pause, and every
// reader shares the one pace, the capture thread and its preparation thread.
ProcessOutput::Reader ProcessService::reader(const ServiceConfig &config, LinesHandler onLines,
                                              DropHandler onDropped)
{
    return {std::move(onLines), std::move(onDropped), enabledResponses(config), m_timings.promptPauseMs,
            m_timings.dropReportMs, m_timings.keeperEndWaitMs, m_pace, m_capture.thread(), m_capture.preparation()};
}

ProcessService::TakeUpResult ProcessService::takeUp(const ServiceConfig &config, LinesHandler onLines,
                                                    DropHandler onDropped, bool deferOutput,
                                                    const std::optional<QList<ServiceMark::Marked>> &marked)
{
    // A service already held here is not taken up again. Its result carries livePid, which is
    // empty when only its group lives on, and no output start.
    if (hasLiveProcess(config.id))
        return {livePid(config.id), std::nullopt, false, std::nullopt};
    // Out-parameters that FormerRun::takeUp fills, passed on in the result whether or not a
    // process is held.
    std::optional<qint32> ended;
    bool stopAsked = false;
    HeldProcess *process = FormerRun::takeUp(
        config, m_files, reader(config, std::move(onLines), std::move(onDropped)), this, marked, &ended, &stopAsked);
    if (!process)
        return {std::nullopt, ended, stopAsked, std::nullopt};
    // Deferred before anything else refers to the process, so the lines read from now on wait for
    // releaseOutput().
    if (deferOutput)
        process->output()->defer();
    // Registered and watched even when its leader no longer runs, so a later stop finds what is
    // left of its group.
    m_ledger->setProcess(config.id, process);
    m_starter.watch(config, process);
    // What is left of a group whose stop the former run could not finish
    // waits for the stop that finishes it.
    if (!process->isRunning())
        return {std::nullopt, std::nullopt, stopAsked, process->output()->startPosition()};
    Diagnostics::log(u"ProcessService", QStringLiteral("takeUp(%1): PID %2 carries the service's mark; following it")
                                            .arg(config.name)
                                            .arg(process->pid()));
    return {process->pid(), std::nullopt, stopAsked, process->output()->startPosition()};
}

void ProcessService::start(const ServiceConfig &config, ServiceOperation *operation, LinesHandler onLines,
                           StartDone done, DropHandler onDropped)
{
    // Every start waits for a stop: what an unasked end left of the last
    // run's group is ended first, and the starter waits for that.
    m_stopper.endWhatIsLeft(config);
    m_starter.start(config, reader(config, std::move(onLines), std::move(onDropped)), operation, std::move(done));
}

// stop, killLiveProcess and finishStopsUnderWay go straight to the stopper, which works on the
// same ledger entries as the starter.
void ProcessService::stop(const ServiceConfig &config, std::optional<qint32> pid, ServiceOperation *operation,
                          StopDone done)
{
    m_stopper.stop(config, pid, operation, std::move(done));
}

bool ProcessService::killLiveProcess(const QUuid &serviceId)
{
    return m_stopper.killLiveProcess(serviceId);
}

void ProcessService::finishStopsUnderWay()
{
    m_stopper.finishStopsUnderWay();
}

void ProcessService::releaseOutput(const QUuid &serviceId)
{
    // Does nothing when the service holds no process, when it has no output reader, or when the
    // guarded pointer has emptied because the process is gone.
    if (const QPointer<HeldProcess> held = m_ledger->heldProcess(serviceId); held && held->output())
        held->output()->release();
}

void ProcessService::expectEndsOnPort(qint64 port)
{
    // Marks each held process whose port matches, whichever service it belongs to.
    for (const QPointer<HeldProcess> &process : m_ledger->held())
        if (process->port() == port)
            process->markEndAsked();
}

bool ProcessService::hasLiveProcess(const QUuid &serviceId) const
{
    // Can be true while livePid() is empty, when only the group outlives its leader.
    return !m_ledger->liveProcesses(serviceId).isEmpty();
}

// Gives a pid only while the held process itself runs; a group left after its leader ended gives
// none.
std::optional<qint32> ProcessService::livePid(const QUuid &serviceId) const
{
    const QPointer<HeldProcess> process = m_ledger->heldProcess(serviceId);
    if (!process || !process->isRunning())
        return std::nullopt;
    return process->pid();
}
