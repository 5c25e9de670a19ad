/*
 * Runs commands on remote service hosts through the ssh program, each as one ToolProcess with its
 * own time limit and output cap. On that it builds the remote start, listener lookup and stop of a
 * service. Every answer comes back asynchronously through a callback, even when a request is
 * refused before ssh runs. A start launches the command detached, then either polls the port's
 * listener over ssh or asks the health-check service until its attempts run out. It also closes
 * ssh control masters one host at a time and removes leftover control sockets from the user's home
 * folder.
 */
#include "runtime/SSHService.h"

#include "l10n/TextLookup.h"
#include "platform/Diagnostics.h"
#include "platform/SshCommandLine.h"
#include "platform/ToolProcess.h"
#include "runtime/HealthCheckService.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Name prefix of the files in the home folder that removeStaleControlSockets() may delete.
const QString controlSocketPrefix = QStringLiteral(".zorla-ssh-cm-");

// A commandFailed error. This file passes -1 as the code whenever there is no exit status:
// refused, not started, timed out, over the output cap or crashed.
SSHError failure(qint32 code, const QString &output)
{
    return {SSHError::Kind::commandFailed, code, output};
}

// Put in front of every remote service command so the remote user's version
// and package managers are on the path; the command follows directly.
QString environmentPreamble()
{
    // Sources nvm when its script exists and puts the Volta, rbenv and pyenv shims and the
    // Homebrew and /usr/local bin folders in front of PATH. The trailing "; " lets the command
    // follow on the same line.
    return QStringLiteral(
        "export NVM_DIR=\"$HOME/.nvm\"; [ -s \"$NVM_DIR/nvm.sh\" ] && . \"$NVM_DIR/nvm.sh\" >/dev/null 2>&1\n"
        "export VOLTA_HOME=\"$HOME/.volta\"; [ -d \"$VOLTA_HOME/bin\" ] && export PATH=\"$VOLTA_HOME/bin:$PATH\"\n"
        "[ -d \"$HOME/.rbenv/shims\" ] && export PATH=\"$HOME/.rbenv/shims:$PATH\"\n"
        "[ -d \"$HOME/.pyenv/shims\" ] && export PATH=\"$HOME/.pyenv/shims:$PATH\"\n"
        "export PATH=\"/opt/homebrew/bin:/usr/local/bin:$PATH\"; ");
}

} // namespace

QString SSHError::description() const
{
    switch (kind) {
    case Kind::commandFailed:
        return localized(QStringLiteral("sshError.commandFailed"), {QVariant::fromValue<qint64>(code), output});
    case Kind::noHost:
        return localized(QStringLiteral("sshError.noHost"));
    case Kind::noPID:
        return localized(QStringLiteral("sshError.noPID"));
    case Kind::healthCheckTimeout:
        return localized(QStringLiteral("sshError.healthCheckTimeout"));
    }
    // Reached only for a kind value outside the enumerators.
    return {};
}

SSHService::SSHService(QObject *parent) : SSHService(Options(), parent) {}

SSHService::SSHService(const Options &options, QObject *parent)
    : QObject(parent), m_options(options), m_health(new HealthCheckService(this))
{
}

SSHService::~SSHService() = default;

QStringList SSHService::baseArguments(const std::optional<QString> &keyPath)
{
    QString missing;
    const QStringList key = SshCommandLine::keyOptions(keyPath, true, &missing);
    // keyOptions fills `missing` when the given key file cannot be found; that case is only logged
    // and the run goes on.
    if (!missing.isEmpty())
        Diagnostics::log(u"SSH", QStringLiteral("key not found at %1; falling back to agent auth").arg(missing));
    return SshCommandLine::commandOptions() + key;
}

QString SSHService::detachedStartCommand(const QString &startCommand)
{
    // The command is single-quoted into bash -c and run under nohup in the background, with its
    // output discarded and the job disowned, so the ssh session can close while it keeps running.
    return QStringLiteral("nohup bash -c %1 >/dev/null 2>&1 & disown").arg(SshCommandLine::singleQuoted(startCommand));
}

QString SSHService::listenerLookupCommand(qint64 port)
{
    // Prints only the first PID listening on the TCP port, or nothing when there is none; lsof
    // errors are discarded.
    return QStringLiteral("lsof -tiTCP:%1 -sTCP:LISTEN 2>/dev/null | head -1").arg(port);
}

QString SSHService::stopByPortScript(qint64 port)
{
    // Collects every PID listening on the port. It is run twice, so the second pass sees only the
    // listeners that survived.
    const QString lookup = QStringLiteral("PIDS=$(lsof -tiTCP:%1 -sTCP:LISTEN 2>/dev/null)\n").arg(port);
    const auto signalAll = [](const QString &kill) {
        // Signals a PID's whole process group when ps reports one other than 0, and otherwise the
        // PID alone, so what the listener's group holds ends with it.
        return QStringLiteral("for PID in $PIDS; do\n"
                              "  PGID=$(ps -o pgid= -p $PID 2>/dev/null | tr -d ' ')\n"
                              "  if [ -n \"$PGID\" ] && [ \"$PGID\" != \"0\" ]; then %1 -- -$PGID 2>/dev/null; "
                              "else %1 $PID 2>/dev/null; fi\n"
                              "done\n")
            .arg(kill);
    };
    // Sends a plain kill first, then pauses 2 s and uses kill -9 only on the listeners still
    // present. Either lookup finding none exits 0, and the final true keeps the status 0 after the
    // forced kill.
    return lookup + QStringLiteral("[ -z \"$PIDS\" ] && exit 0\n") + signalAll(QStringLiteral("kill")) + QStringLiteral("sleep 2\n")
        + lookup + QStringLiteral("[ -z \"$PIDS\" ] && exit 0\n") + signalAll(QStringLiteral("kill -9")) + QStringLiteral("true");
}

void SSHService::run(const QString &host, const std::optional<QString> &user, const std::optional<QString> &keyPath,
                     const QString &command, int limitMs, std::function<void(const RunResult &)> done)
{
    QString refused;
    // destination() rejects an unusable host or user and gives its reason in `refused`, which
    // becomes the error output.
    const std::optional<QString> target = SshCommandLine::destination(host, user, &refused);
    if (!target) {
        // Answered through a zero timer, so the caller is never called back before run() returns;
        // the timer dies with this object.
        QTimer::singleShot(0, this, [done, refused] { done({{}, failure(-1, refused)}); });
        return;
    }
    // The preamble and the command travel as one remote argument.
    const QStringList arguments = SshCommandLine::arguments(baseArguments(keyPath), *target, {environmentPreamble() + command});

    // The run's own context: ending it ends ssh, and answers go nowhere after.
    auto *runContext = new QObject(this);
    // The limit timer and the process callback may both fire; this shared flag lets only the first
    // answer.
    auto answered = std::make_shared<bool>(false);
    const auto answer = [runContext, answered, done](const RunResult &result) {
        if (*answered)
            return;
        *answered = true;
        // Deleting the context also cancels the limit timer, since the timer uses it as its
        // context.
        runContext->deleteLater();
        done(result);
    };
    // A limit of zero or less sets no timer.
    if (limitMs > 0) {
        QTimer::singleShot(limitMs, runContext, [answer, limitMs] {
            // The text shows whole seconds: a limit of 15000 ms says 15 s, and one of 1500 ms says
            // 1 s.
            answer({{}, failure(-1, QStringLiteral("no answer within %1 s").arg(limitMs / 1000))});
        });
    }
    ToolProcess::Request request;
    request.program = m_options.program;
    request.arguments = arguments;
    // Only the standard-output cap is set; the standard-error cap named in an overflow message is
    // whatever the request holds by default.
    request.outputLimit = m_options.answerLimitBytes;
    ToolProcess::run(request, runContext, [answer, request](const ToolProcess::Result &result) {
        if (!result.started) {
            answer({{}, failure(-1, result.errorString)});
            return;
        }
        if (result.overLimit != ToolProcess::Stream::none) {
            const bool output = result.overLimit == ToolProcess::Stream::output;
            answer({{}, failure(-1, QStringLiteral("the host wrote more than %1 bytes to %2; ssh was ended")
                                         .arg(output ? request.outputLimit : request.errorLimit)
                                         .arg(output ? QStringLiteral("standard output") : QStringLiteral("standard error")))});
            return;
        }
        const QString output = QString::fromUtf8(result.standardOutput);
        // Success needs a normal exit with status 0; the standard output is then returned whole,
        // decoded as UTF-8.
        if (result.exitedNormally && result.exitCode == 0)
            answer({output, std::nullopt});
        else
            answer({{}, failure(result.exitedNormally ? result.exitCode : -1, QString::fromUtf8(result.standardError))});
    });
}

void SSHService::start(const ServiceConfig &config, std::function<void(const StartResult &)> done)
{
    // An unset host fails with noHost without running ssh, still through the event loop.
    if (!config.sshHost) {
        QTimer::singleShot(0, this, [done] { done({std::nullopt, SSHError{SSHError::Kind::noHost, 0, {}}}); });
        return;
    }
    // Each later callback checks this guard and drops the answer once the service object is gone.
    QPointer<SSHService> self(this);
    run(*config.sshHost, config.sshUser, config.sshKeyPath, detachedStartCommand(config.startCommand), m_options.launchLimitMs,
        [self, config, done](const RunResult &result) {
            if (!self)
                return;
            if (result.error) {
                done({std::nullopt, result.error});
                return;
            }
            // The launch answering only means ssh ran the detach. Readiness is then shown by
            // health checks, or by listener lookups, the first of which waits one poll interval.
            if (config.readinessMode == ReadinessMode::healthCheck)
                self->waitForHealth(config, 1, done);
            else
                QTimer::singleShot(self->m_options.pollIntervalMs, self,
                                   [self, config, done] { self->pollListener(config, 1, done); });
        });
}

void SSHService::pollListener(const ServiceConfig &config, int attempt, std::function<void(const StartResult &)> done)
{
    QPointer<SSHService> self(this);
    remotePID(config, [self, config, attempt, done](std::optional<qint32> pid, const std::optional<SSHError> &) {
        if (!self)
            return;
        // A PID of 0 or less, no output or a failed lookup all count as not yet listening; the
        // lookup's error is not passed on.
        if (pid && *pid >= 1) {
            Diagnostics::log(u"SSH", QStringLiteral("%1 started — real listener PID %2 (attempt %3)")
                                         .arg(config.name).arg(*pid).arg(attempt));
            done({pid, std::nullopt});
            return;
        }
        // With pidAttempts 10, there are lookups 1 to 10 a poll interval apart, and then noPID.
        if (attempt >= self->m_options.pidAttempts) {
            done({std::nullopt, SSHError{SSHError::Kind::noPID, 0, {}}});
            return;
        }
        QTimer::singleShot(self->m_options.pollIntervalMs, self,
                           [self, config, attempt, done] { self->pollListener(config, attempt + 1, done); });
    });
}

void SSHService::waitForHealth(const ServiceConfig &config, int attempt, std::function<void(const StartResult &)> done)
{
    const QString address = config.healthCheckURL.value_or(config.url);
    // An address that yields no valid probe URL fails at once with healthCheckTimeout, without any
    // check.
    if (!HealthCheckService::probeUrl(address).isValid()) {
        QTimer::singleShot(0, this, [done] { done({std::nullopt, SSHError{SSHError::Kind::healthCheckTimeout, 0, {}}}); });
        return;
    }
    QPointer<SSHService> self(this);
    // Each check gets a fresh id; the second callback argument is not used.
    m_health->check(QUuid::createUuid(), address, [self, config, attempt, done](bool healthy, qint64) {
        if (!self)
            return;
        if (healthy) {
            Diagnostics::log(u"SSH", QStringLiteral("%1 started — health check passing (managed, no PID tracked)").arg(config.name));
            // Health-checked starts answer with no PID.
            done({std::nullopt, std::nullopt});
            return;
        }
        // Every unhealthy check is followed by the pause, the last one too: healthAttempts 3 means
        // three checks and three pauses before the timeout.
        QTimer::singleShot(self->m_options.healthPauseMs, self, [self, config, attempt, done] {
            if (attempt >= self->m_options.healthAttempts)
                done({std::nullopt, SSHError{SSHError::Kind::healthCheckTimeout, 0, {}}});
            else
                self->waitForHealth(config, attempt + 1, done);
        });
    });
}

void SSHService::remotePID(const ServiceConfig &config,
                           std::function<void(std::optional<qint32>, const std::optional<SSHError> &)> done)
{
    if (!config.sshHost) {
        QTimer::singleShot(0, this, [done] { done(std::nullopt, SSHError{SSHError::Kind::noHost, 0, {}}); });
        return;
    }
    run(*config.sshHost, config.sshUser, config.sshKeyPath, listenerLookupCommand(config.port), m_options.lookupLimitMs,
        [done](const RunResult &result) {
            if (result.error) {
                done(std::nullopt, result.error);
                return;
            }
            bool ok = false;
            // Output that is not a whole number after trimming, empty output included, answers no
            // PID and no error.
            const qint32 pid = result.output.trimmed().toInt(&ok);
            done(ok ? std::optional<qint32>(pid) : std::nullopt, std::nullopt);
        });
}

void SSHService::stop(const ServiceConfig &config, std::function<void(const std::optional<SSHError> &)> done)
{
    if (!config.sshHost) {
        QTimer::singleShot(0, this, [done] { done(SSHError{SSHError::Kind::noHost, 0, {}}); });
        return;
    }
    // An empty stop command is treated as none, and the port-based kill script runs instead.
    const QString command = config.stopCommand && !config.stopCommand->isEmpty() ? *config.stopCommand
                                                                                   : stopByPortScript(config.port);
    run(*config.sshHost, config.sshUser, config.sshKeyPath, command, m_options.stopLimitMs,
        [done](const RunResult &result) { done(result.error); });
}

void SSHService::closeControlMasters(const QList<ControlMaster> &entries, std::function<void()> done)
{
    // The masters are closed one after another, never at the same time.
    closeNext(entries, std::move(done));
}

void SSHService::closeNext(QList<ControlMaster> entries, std::function<void()> done)
{
    if (entries.isEmpty()) {
        // Even an empty list answers through the event loop.
        QTimer::singleShot(0, this, done);
        return;
    }
    const ControlMaster entry = entries.takeFirst();
    const std::optional<QString> target = SshCommandLine::destination(entry.host, entry.user);
    if (!target) {
        // An entry with an unusable host or user is skipped.
        closeNext(entries, done);
        return;
    }
    // "-O exit" on the shared control path asks that host's master to end. keyOptions gets false
    // here, unlike in baseArguments.
    const QStringList options = QStringList{QStringLiteral("-o"), QStringLiteral("ControlPath=") + SshCommandLine::controlPath()}
        + SshCommandLine::keyOptions(entry.keyPath, false) + QStringList{QStringLiteral("-O"), QStringLiteral("exit")};
    const QStringList arguments = SshCommandLine::arguments(options, *target, {});
    auto *context = new QObject(this);
    auto next = std::make_shared<bool>(false);
    QPointer<SSHService> self(this);
    // Moves on to the next entry once, whichever comes first of the exit command ending and its
    // time limit, and not at all once the service object is gone.
    const auto proceed = [self, context, next, entries, done] {
        if (*next || !self)
            return;
        *next = true;
        context->deleteLater();
        self->closeNext(entries, done);
    };
    QTimer::singleShot(m_options.controlExitLimitMs, context, proceed);
    // The result is not examined, so a failed exit still moves on.
    ToolProcess::run(m_options.program, arguments, context, [proceed](const ToolProcess::Result &) { proceed(); });
}

QString SSHService::sshHomeFolder()
{
    struct passwd entry {};
    struct passwd *found = nullptr;
    char buffer[4096];
    // The home folder comes from the password database for the real user id, not from the
    // environment; any failure gives an empty string.
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return QFile::decodeName(found->pw_dir);
    return {};
}

QList<SSHService::ControlMaster> SSHService::controlMastersFor(const QList<ServiceStatus> &services)
{
    QList<ControlMaster> entries;
    // Only remote services with a host set give an entry, one per service, so a shared host
    // appears once for each of its services.
    for (const ServiceStatus &s : services)
        if (s.config.type == ServiceType::remote && s.config.sshHost)
            entries.append({*s.config.sshHost, s.config.sshUser, s.config.sshKeyPath});
    return entries;
}

int SSHService::removeStaleControlSockets()
{
    return removeStaleControlSockets(sshHomeFolder());
}

int SSHService::removeStaleControlSockets(const QString &home)
{
    // With no home folder, nothing is removed.
    if (home.isEmpty())
        return 0;
    int removed = 0;
    // System is needed for sockets to be listed, and Hidden because the prefix starts with a dot.
    const QStringList names = QDir(home).entryList({controlSocketPrefix + QLatin1Char('*')},
                                                   QDir::System | QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QByteArray path = QFile::encodeName(home + QLatin1Char('/') + name);
        struct stat info {};
        // lstat does not follow a symbolic link with a matching name. Only sockets are unlinked,
        // and only successful unlinks are counted.
        if (::lstat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode) && ::unlink(path.constData()) == 0)
            ++removed;
    }
    return removed;
}
