#include "runtime/FixRunner.h"

#include "platform/ChildProcess.h"
#include "platform/Diagnostics.h"
#include "platform/HomePath.h"
#include "platform/LoginShell.h"
#include "platform/ProcessInfo.h"
#include "runtime/DiagnosticService.h"
#include "runtime/FixCommand.h"
#include "runtime/PortKiller.h"

#include <QTimer>

#include <csignal>

FixRunner::FixRunner(const PortKiller *killer, QObject *parent) : FixRunner(killer, ProcessTimings(), parent) {}

FixRunner::FixRunner(const PortKiller *killer, const ProcessTimings &timings, QObject *parent)
    : QObject(parent), m_killer(killer), m_timings(timings)
{
}

QStringList FixRunner::environmentFor(const ServiceConfig &config)
{
    return {QStringLiteral("PORT=%1").arg(config.port), QStringLiteral("SERVICE=") + config.name,
            QStringLiteral("DIR=") + HomePath::expand(config.workingDirectory)};
}

FixCommand *FixRunner::run(const QString &command, const ServiceConfig &config, const std::optional<HungProcess> &hung,
                           PortKiller::Spared spared, QObject *context, std::function<void(bool ok)> done)
{
    if (command == DiagnosticService::freePortFixCommand()) {
        m_killer->killPort(config.port, context, [done] { done(true); }, std::move(spared));
        return nullptr;
    }
    if (hung && command == DiagnosticService::killProcessFixCommand(hung->pid)) {
        const bool ok = killHung(*hung);
        QTimer::singleShot(0, context, [done, ok] { done(ok); });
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
    return outcome == ProcessInfo::SignalOutcome::sent || outcome == ProcessInfo::SignalOutcome::noSuchProcess;
}

FixCommand *FixRunner::runInShell(const QString &command, const ServiceConfig &config, QObject *context,
                                  std::function<void(bool)> done)
{
    ChildProcess::Options options;
    options.program = LoginShell::program();
    options.arguments = LoginShell::arguments(command, true);
    options.workingDirectory = HomePath::expand(config.workingDirectory);
    options.environment = environmentFor(config);
    options.output = ChildProcess::Output::discard;
    // Its own until nothing of it runs, whoever asks next: it is reaped
    // whatever became of the ask.
    QString error;
    FixCommand *shell = FixCommand::start(
        options, config.id, GroupEnd::Timings::of(m_timings), this, &error);
    if (!shell) {
        Diagnostics::log(u"FixRunner", QStringLiteral("%1: the fix's command did not start: %2").arg(config.name, error));
        QTimer::singleShot(0, context, [done] { done(false); });
        return nullptr;
    }
    // A signal number is never 0, so only a clean exit 0 counts.
    connect(shell, &FixCommand::finished, context, [done](int status) { done(status == 0); });
    // A later ask ended the one it was run for: the command ends with it.
    connect(context, &QObject::destroyed, shell, &FixCommand::end);
    return shell;
}
