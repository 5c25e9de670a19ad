/*
 * Carries out a fix the diagnosis offered for a service, along one of three paths chosen by the
 * command's text. The free-port fix goes to the PortKiller. The hung-process fix is signalled
 * here. Any other command runs in the user's login shell as a FixCommand owned by this runner and
 * followed to its end. When the runner was given the services' folder, the shell command is
 * recorded there while it runs, so endFormer at a later launch can take it up and end it.
 */
#include "runtime/FixRunner.h"

#include "platform/ChildProcess.h"
#include "platform/Diagnostics.h"
#include "platform/HomePath.h"
#include "platform/LoginShell.h"
#include "platform/ProcessInfo.h"
#include "runtime/DiagnosticService.h"
#include "runtime/FixCommand.h"
#include "runtime/PortKiller.h"
#include "l10n/TextLookup.h"

#include <QTimer>

#include <csignal>

FixRunner::FixRunner(const PortKiller *killer, QObject *parent) : FixRunner(killer, ProcessTimings(), parent) {}

FixRunner::FixRunner(const PortKiller *killer, const ProcessTimings &timings, QObject *parent)
    : QObject(parent), m_killer(killer), m_timings(timings)
{
}

FixRunner::FixRunner(const PortKiller *killer, const ProcessTimings &timings, const ServiceFiles &records,
                     QObject *parent)
    : QObject(parent), m_killer(killer), m_timings(timings), m_records(records)
{
}

// `make` decides whether a missing folder is made or is an answer. A command about to start needs
// its record, so the folder is made and a failure is logged. A launch looking for a former command
// only opens it, and a missing folder then just means nothing was recorded. A negative descriptor
// is the failure.
std::optional<ServiceRecord> FixRunner::recordsOf(const QUuid &serviceId, bool make) const
{
    if (!m_records)
        return std::nullopt;
    QString error;
    UniqueFd folder = make ? m_records->makeFolder(&error) : m_records->openFolder(&error);
    if (folder.get() < 0) {
        if (make)
            Diagnostics::log(u"FixRunner", QStringLiteral("no folder for the fix command's record: %1").arg(error));
        return std::nullopt;
    }
    return ServiceRecord(std::move(folder), serviceId);
}

FixCommand *FixRunner::endFormer(const QUuid &serviceId)
{
    // Opened without making, because a former run that started a command had made the folder.
    std::optional<ServiceRecord> record = recordsOf(serviceId, false);
    if (!record)
        return nullptr;
    FixCommand *command =
        FixCommand::takeUp(std::move(*record), serviceId, GroupEnd::Timings::of(m_timings), this);
    if (command)
        command->end();
    return command;
}

QStringList FixRunner::environmentFor(const ServiceConfig &config)
{
    // A port of 8080, name "api" and folder "~/api" give PORT=8080, SERVICE=api and DIR=~/api with
    // "~" replaced by the home folder's path.
    return {QStringLiteral("PORT=%1").arg(config.port), QStringLiteral("SERVICE=") + config.name,
            QStringLiteral("DIR=") + HomePath::expand(config.workingDirectory)};
}

FixCommand *FixRunner::run(const QString &command, const ServiceConfig &config, const std::optional<HungProcess> &hung,
                           PortKiller::Spared spared, QObject *context, std::function<void(const Outcome &)> done)
{
    // The command text is compared with the diagnosis's own strings. This path answers that the
    // fix worked once the killer calls back, and never reports a failure.
    if (command == DiagnosticService::freePortFixCommand()) {
        m_killer->killPort(config.port, context, [done] { done({true, {}}); }, std::move(spared));
        return nullptr;
    }
    // That command's text carries the pid, so it can match only when the hung process is known.
    if (hung && command == DiagnosticService::killProcessFixCommand(hung->pid)) {
        const Outcome outcome = killHung(*hung) ? Outcome{true, {}}
                                                : Outcome{false, localized(QStringLiteral("serviceManager.fixFailed"))};
        // The answer goes through the event loop, so `done` never runs inside run(). It is dropped
        // if `context` is destroyed first.
        QTimer::singleShot(0, context, [done, outcome] { done(outcome); });
        return nullptr;
    }
    return runInShell(command, config, context, std::move(done));
}

bool FixRunner::killHung(const HungProcess &hung)
{
    // Another start time means the pid now names another process: the hung
    // one is gone, which is what the fix wanted.
    if (ProcessInfo::startTime(hung.pid) != hung.startTime)
        return true;
    const ProcessInfo::SignalOutcome outcome = ProcessInfo::signalProcess(hung.pid, SIGKILL);
    // noSuchProcess counts as success: the process ended between the start-time read and the
    // signal.
    return outcome == ProcessInfo::SignalOutcome::sent || outcome == ProcessInfo::SignalOutcome::noSuchProcess;
}

FixCommand *FixRunner::runInShell(const QString &command, const ServiceConfig &config, QObject *context,
                                  std::function<void(const Outcome &)> done)
{
    ChildProcess::Options options;
    options.program = LoginShell::program();
    options.arguments = LoginShell::arguments(command, true);
    options.workingDirectory = HomePath::expand(config.workingDirectory);
    options.environment = environmentFor(config);
    // The fix's output is not shown anywhere, so it is discarded.
    options.output = ChildProcess::Output::discard;
    // Its own until nothing of it runs, whoever asks next: it is reaped
    // whatever became of the ask.
    QString error;
    // The record's folder is made if needed, so the command can be found and ended at the next
    // launch.
    FixCommand *shell = FixCommand::start(options, config.id, GroupEnd::Timings::of(m_timings),
                                          recordsOf(config.id, true), this, &error);
    if (!shell) {
        Diagnostics::log(u"FixRunner", QStringLiteral("%1: the fix's command did not start: %2").arg(config.name, error));
        const Outcome failed{false, localized(QStringLiteral("serviceManager.fixFailedBecause"), {error})};
        QTimer::singleShot(0, context, [done, failed] { done(failed); });
        return nullptr;
    }
    // Connected with `context` as receiver, so `done` is never called once the ask is gone. Only a
    // clean exit counts as the fix working; any other end is reported through its description.
    connect(shell, &FixCommand::finished, context, [done](const ProcessEnd &end) {
        if (end.isCleanExit())
            done({true, {}});
        else
            done({false, localized(QStringLiteral("serviceManager.fixFailedBecause"), {end.description()})});
    });
    // A later ask ended the one it was run for: the command ends with it.
    connect(context, &QObject::destroyed, shell, &FixCommand::end);
    // The command is a child of this runner, and the caller may watch it until it goes.
    return shell;
}
