#include "remote/RemoteOptimization.h"

#include "l10n/FormattedTexts.h"
#include "l10n/TextLookup.h"
#include "remote/RemoteDisplayScripts.h"
#include "runtime/SshCommandLine.h"

#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

namespace {

constexpr int sshOwnFailure = 255;

void deliver(const QPointer<QObject> &guard, const RemoteOptimization::Done &done, const RemoteOptimization::Result &result)
{
    if (guard && done)
        done(result);
}

void answerLater(QObject *context, RemoteOptimization::Done done, RemoteOptimization::Result result)
{
    if (!context || !done)
        return;
    QTimer::singleShot(0, context, [done = std::move(done), result = std::move(result)] { done(result); });
}

RemoteOptimization::Error error(RemoteOptimization::Error::Kind kind, int code, const QString &standardError,
                                const QString &detail = {})
{
    return {kind, code, standardError, detail};
}

} // namespace

QString RemoteOptimization::Error::description() const
{
    switch (kind) {
    case Kind::sshFailed:
        return L10n::remoteOptimizeSshFailed(exitCode, standardError.left(200));
    case Kind::noKeyAuth:
        return localized(QStringLiteral("remote.optimize.noKeyAuth"));
    case Kind::invalidUser:
        return localized(QStringLiteral("remote.optimize.invalidUser"), {detail});
    case Kind::invalidHost:
        return localized(QStringLiteral("remote.optimize.invalidHost"), {detail});
    case Kind::startFailed:
        return localized(QStringLiteral("remote.optimize.startFailed"), {detail});
    }
    return {};
}

RemoteOptimization::RemoteOptimization(Options options)
    : m_options(std::move(options))
{
}

bool RemoteOptimization::isValidUser(const QString &user)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._][A-Za-z0-9._-]*$"));
    return pattern.match(user).hasMatch();
}

bool RemoteOptimization::isValidHost(const QString &host)
{
    if (host.isEmpty() || host.startsWith(QLatin1Char('-')))
        return false;
    QHostAddress address;
    if (address.setAddress(host))
        return true;
    static const QRegularExpression name(QStringLiteral(
        "^(?=.{1,253}$)[A-Za-z0-9_](?:[A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?(?:\\.[A-Za-z0-9_](?:[A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?)*\\.?$"));
    return name.match(host).hasMatch();
}

QStringList RemoteOptimization::arguments(const QString &host, const QString &user, const QStringList &remoteArgs)
{
    return QStringList{QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
                       QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=accept-new"),
                       QStringLiteral("-o"), QStringLiteral("ConnectTimeout=5"),
                       QStringLiteral("--"), user + QLatin1Char('@') + host}
        + remoteArgs;
}

void RemoteOptimization::ssh(const QString &host, const QString &user, const QStringList &remoteArgs,
                             const std::optional<QByteArray> &input, QObject *context, Done done) const
{
    // Checked before ssh runs: a user or host that ssh would read as an
    // option (-oProxyCommand=…) could run a local command.
    if (!isValidUser(user)) {
        answerLater(context, std::move(done), error(Error::Kind::invalidUser, 0, {}, user));
        return;
    }
    if (!isValidHost(host)) {
        answerLater(context, std::move(done), error(Error::Kind::invalidHost, 0, {}, host));
        return;
    }
    auto *process = new QProcess(context);
    auto answered = std::make_shared<bool>(false);
    auto timedOut = std::make_shared<bool>(false);
    const QPointer<QObject> guard(context);
    const auto finish = [process, answered, guard, done](const Result &result) {
        if (*answered)
            return;
        *answered = true;
        process->deleteLater();
        deliver(guard, done, result);
    };
    const int timeoutSeconds = int(m_options.timeout.count() / 1000);
    QObject::connect(process, &QProcess::finished, process, [process, finish, timedOut, timeoutSeconds](int code, QProcess::ExitStatus status) {
        // Not UTF-8 bytes are shown as replacement characters, not dropped.
        const QString out = QString::fromUtf8(process->readAllStandardOutput());
        const QString err = QString::fromUtf8(process->readAllStandardError());
        if (*timedOut) {
            finish(error(Error::Kind::sshFailed, -1,
                         localized(QStringLiteral("remote.optimize.timedOut"), {QString::number(timeoutSeconds)})
                             + QLatin1Char('\n') + err));
            return;
        }
        if (status != QProcess::NormalExit) {
            finish(error(Error::Kind::sshFailed, -1, err));
            return;
        }
        if (code == 0) {
            finish(Output{out, err});
            return;
        }
        // Only ssh's own failure can be a refused key; a remote command that
        // prints such words is just a failing command.
        if (code == sshOwnFailure && (err.contains(QLatin1String("Permission denied")) || err.contains(QLatin1String("publickey")))) {
            finish(error(Error::Kind::noKeyAuth, code, err));
            return;
        }
        finish(error(Error::Kind::sshFailed, code, err));
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart || e == QProcess::WriteError)
            finish(error(Error::Kind::startFailed, 0, {}, process->errorString()));
    });
    QTimer::singleShot(m_options.timeout, process, [process, timedOut] {
        *timedOut = true;
        process->kill();
    });
    process->start(m_options.sshProgram, arguments(host, user, remoteArgs));
    if (input)
        process->write(*input);
    // Without input the remote command reads end-of-file at once.
    process->closeWriteChannel();
}

void RemoteOptimization::runRemoteShell(const QString &host, const QString &user, const QString &command,
                                        QObject *context, Done done) const
{
    // ssh joins its arguments into one line for the remote shell: quoted,
    // the command stays one argument of bash.
    ssh(host, user, {QStringLiteral("bash"), QStringLiteral("-c"), SshCommandLine::singleQuoted(command)}, std::nullopt,
        context, std::move(done));
}

void RemoteOptimization::optimize(const QString &host, const QString &user, int width, QObject *context, Done done) const
{
    const RemoteOptimization self = *this;
    const QPointer<QObject> guard(context);
    runRemoteShell(host, user, RemoteDisplayScripts::wallpaperCommand(), context,
                   [self, host, user, width, guard, done](const Result &) {
        // The wallpaper step may fail in any way; the display step follows.
        if (!guard)
            return;
        self.ssh(host, user, {QStringLiteral("/usr/bin/swift"), QStringLiteral("-")},
                 RemoteDisplayScripts::displayMode(width).toUtf8(), guard.data(), done);
    });
}

void RemoteOptimization::restoreNative(const QString &host, const QString &user, QObject *context, Done done) const
{
    ssh(host, user, {QStringLiteral("/usr/bin/swift"), QStringLiteral("-")}, RemoteDisplayScripts::nativeMode().toUtf8(),
        context, std::move(done));
}
