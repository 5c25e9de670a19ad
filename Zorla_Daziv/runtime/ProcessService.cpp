#include "runtime/ProcessService.h"

#include "platform/ChildProcess.h"
#include "platform/Diagnostics.h"
#include "platform/LoginShell.h"
#include "platform/ProcessInfo.h"
#include "runtime/PortKiller.h"
#include "runtime/PortScannerService.h"
#include "runtime/ServiceOutput.h"
#include "l10n/TextLookup.h"

#include <QDir>
#include <QTimer>

#include <csignal>
#include <memory>

namespace {

void logStop(const ServiceConfig &config, const QString &message)
{
    Diagnostics::log(u"ProcessService", QStringLiteral("stop(%1): %2").arg(config.name, message));
}

QList<AutoResponse> enabledResponses(const ServiceConfig &config)
{
    QList<AutoResponse> enabled;
    for (const AutoResponse &response : config.autoResponses.value_or(QList<AutoResponse>()))
        if (response.enabled)
            enabled.append(response);
    return enabled;
}

// The object goes once nothing more can come from it.
ChildProcess *newChild(QObject *parent)
{
    auto *child = new ChildProcess(parent);
    QObject::connect(child, &ChildProcess::ended, child, &QObject::deleteLater);
    return child;
}

} // namespace

ProcessService::ProcessService(const PortScannerService *scanner, const PortKiller *killer, QObject *parent)
    : ProcessService(scanner, killer, Timings(), parent)
{
}

ProcessService::ProcessService(const PortScannerService *scanner, const PortKiller *killer, Timings timings,
                               QObject *parent)
    : QObject(parent), m_scanner(scanner), m_killer(killer), m_timings(timings)
{
}

QString ProcessService::expandedDirectory(const QString &directory)
{
    if (directory == QLatin1String("~"))
        return QDir::homePath();
    if (directory.startsWith(QLatin1String("~/")))
        return QDir::homePath() + directory.mid(1);
    return directory;
}

QString ProcessService::failedToStartDescription(int terminationStatus)
{
    return localized(QStringLiteral("processError.failedToStart"), {QVariant::fromValue<qint64>(terminationStatus)});
}

void ProcessService::start(const ServiceConfig &config, LineHandler onLine, std::function<void(const StartResult &)> done)
{
    m_killer->killPort(config.port, this, [this, config, onLine, done] {
        QTimer::singleShot(m_timings.preLaunchMs, this, [this, config, onLine, done] {
            QString error;
            QPointer<ChildProcess> child = launch(config, onLine, &error);
            if (!child)
                return done({std::nullopt, error});
            m_running.insert(config.id, child);
            const qint32 pid = child->pid();
            // The status is kept here because the object may be gone by the
            // time the start is judged.
            auto status = std::make_shared<int>(0);
            connect(child, &ChildProcess::finished, this, [status](int value) { *status = value; });
            QTimer::singleShot(m_timings.settleMs, this, [this, config, child, pid, status, done] {
                if (child && child->isRunning())
                    return done({pid, {}});
                // The shell may have handed the work to a process that listens.
                m_scanner->pidListening(config.port, this, [status, done](std::optional<qint32> listener) {
                    if (listener)
                        done({listener, {}});
                    else
                        done({std::nullopt, failedToStartDescription(*status)});
                });
            });
        });
    });
}

ChildProcess *ProcessService::launch(const ServiceConfig &config, LineHandler onLine, QString *error)
{
    ChildProcess *child = newChild(this);
    ChildProcess::Options options;
    options.program = LoginShell::program();
    options.arguments = LoginShell::arguments(config.startCommand, true);
    options.workingDirectory = expandedDirectory(config.workingDirectory);
    options.inputPipe = true;
    if (!child->start(options)) {
        *error = child->errorString();
        delete child;
        return nullptr;
    }
    new ServiceOutput(child, std::move(onLine), enabledResponses(config), m_timings.promptPauseMs);
    return child;
}

void ProcessService::stop(const ServiceConfig &config, std::optional<qint32> pid, std::function<void()> done)
{
    signalRegistered(config, pid);
    runStopCommand(config, [this, port = config.port, done] {
        QTimer::singleShot(m_timings.portCheckDelayMs, this, [this, port, done] { freePortIfHeld(port, done); });
    });
}

void ProcessService::signalRegistered(const ServiceConfig &config, std::optional<qint32> pid)
{
    const bool registered = m_running.contains(config.id);
    const QPointer<ChildProcess> child = m_running.take(config.id);
    const bool running = child && child->isRunning();
    if (running)
        child->signalProcess(SIGTERM);
    else if (registered)
        logStop(config, QStringLiteral("stored process is no longer running; skipping signal"));
    else
        logStop(config, QStringLiteral("no stored Process reference; skipping direct signal"));

    // Only the pid of the shell we started and still hold may be signalled:
    // any other may have been recycled for an unrelated process.
    if (!pid || !running)
        return;
    if (child->pid() != *pid) {
        logStop(config, QStringLiteral("pid %1 does NOT match stored Process.processIdentifier %2 — refusing to send "
                                       "signal to potentially-recycled PID")
                            .arg(*pid)
                            .arg(child->pid()));
        return;
    }
    const std::optional<qint32> group = ProcessInfo::processGroup(*pid);
    if (group && *group >= 1 && ProcessInfo::signalGroup(*group, SIGTERM) != ProcessInfo::SignalOutcome::refused) {
        logStop(config, QStringLiteral("sent SIGTERM to process group %1").arg(*group));
        return;
    }
    ProcessInfo::signalProcess(*pid, SIGTERM);
    logStop(config, QStringLiteral("sent SIGTERM to PID %1").arg(*pid));
}

void ProcessService::runStopCommand(const ServiceConfig &config, std::function<void()> next)
{
    if (!config.stopCommand || config.stopCommand->isEmpty())
        return next();
    ChildProcess *child = newChild(this);
    ChildProcess::Options options;
    options.program = LoginShell::program();
    options.arguments = LoginShell::arguments(*config.stopCommand, true);
    options.workingDirectory = expandedDirectory(config.workingDirectory);
    options.output = ChildProcess::Output::inherit;
    if (!child->start(options)) {
        delete child;
        return next(); // a stop command that cannot run is passed over
    }
    // One of the two goes on; the other finds the flag set.
    auto once = std::make_shared<std::function<void()>>(std::move(next));
    auto *limit = new QTimer(child);
    limit->setSingleShot(true);
    const int seconds = m_timings.stopCommandLimitMs / 1000;
    connect(limit, &QTimer::timeout, this, [config, child, once, seconds] {
        child->signalGroup(SIGKILL);
        logStop(config, QStringLiteral("stop command still running after %1 s; killed its process group").arg(seconds));
        if (auto go = std::exchange(*once, nullptr))
            go();
    });
    connect(child, &ChildProcess::finished, this, [limit, once] {
        limit->stop();
        if (auto go = std::exchange(*once, nullptr))
            go();
    });
    limit->start(m_timings.stopCommandLimitMs);
}

void ProcessService::freePortIfHeld(qint64 port, std::function<void()> done)
{
    m_scanner->pidListening(port, this, [this, port, done](std::optional<qint32> listener) {
        if (!listener)
            return done();
        m_killer->killPort(port, this, done);
    });
}
