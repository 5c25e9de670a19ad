/*
 * Runs the remote display changes over ssh and turns each finished run into a Result. Every public
 * call funnels into ssh(), which validates the user and host, builds the batch-mode command line
 * and hands it to ToolProcess; toResult then sorts the run into output or a typed error. optimize
 * chains two runs, first the wallpaper command and then the display script. onlyOnMacOS runs uname
 * first and lets a follow-up step run only on a Darwin answer. Nothing is shared between calls
 * except the copied options.
 */
#include "remote/RemoteOptimization.h"

#include "l10n/FormattedTexts.h"
#include "l10n/NumberTexts.h"
#include "l10n/TextLookup.h"
#include "platform/SshCommandLine.h"
#include "platform/ToolProcess.h"
#include "remote/RemoteDisplayScripts.h"

#include <QPointer>
#include <QTimer>

namespace {

// The exit status ssh gives for its own failures, as opposed to a status passed on from the remote
// command.
constexpr int sshOwnFailure = 255;

// Refusals found before ssh runs are answered through a zero-delay timer, so done never runs
// inside the caller's own call and still runs on the thread of context. With no context or no
// callback, nothing is answered.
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

RemoteOptimization::Result toResult(const ToolProcess::Request &request, const ToolProcess::Result &run)
{
    using Kind = RemoteOptimization::Error::Kind;
    // The checks run in this order so that a run that never started, timed out or overflowed a
    // limit is reported as such whatever exit code it left. The timeout is passed to the message
    // in whole seconds: 120000 ms gives 120.
    if (!run.started)
        return error(Kind::startFailed, 0, {}, run.errorString);
    // Not UTF-8 bytes are shown as replacement characters, not dropped.
    const QString out = QString::fromUtf8(run.standardOutput);
    const QString err = QString::fromUtf8(run.standardError);
    if (run.timedOut)
        return error(Kind::sshFailed, -1,
                     localized(QStringLiteral("remote.optimize.timedOut"), {QString::number(request.timeout.count() / 1000)})
                         + QLatin1Char('\n') + err);
    if (run.overLimit != ToolProcess::Stream::none) {
        // Picks the limit of whichever stream overflowed, standard output or standard error, for
        // the message.
        const qsizetype limit = run.overLimit == ToolProcess::Stream::output ? request.outputLimit : request.errorLimit;
        return error(Kind::sshFailed, -1,
                     localized(QStringLiteral("remote.optimize.answerTooLong"), {NumberTexts::bytes(limit)}) + QLatin1Char('\n') + err);
    }
    if (!run.exitedNormally)
        return error(Kind::sshFailed, -1, err);
    if (run.exitCode == 0)
        return RemoteOptimization::Output{out, err};
    // Only ssh's own failure can be a refused key; a remote command that
    // prints such words is just a failing command.
    if (run.exitCode == sshOwnFailure && (err.contains(QLatin1String("Permission denied")) || err.contains(QLatin1String("publickey"))))
        return error(Kind::noKeyAuth, run.exitCode, err);
    return error(Kind::sshFailed, run.exitCode, err);
}

} // namespace

// Only sshFailed shows the exit code and the first 200 characters of standard error; every other
// kind shows a fixed text or the refused value held in detail.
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
    case Kind::notMacOS:
        return localized(QStringLiteral("remote.optimize.notMacOS"), {detail});
    }
    return {};
}

RemoteOptimization::RemoteOptimization(Options options)
    : m_options(std::move(options))
{
}

void RemoteOptimization::ssh(const QString &host, const QString &user, const QStringList &remoteArgs,
                             const std::optional<QByteArray> &input, QObject *context, Done done,
                             qsizetype outputLimit) const
{
    // Checked before ssh runs: a user or host that ssh would read as an
    // option (-oProxyCommand=…) could run a local command.
    if (!SshCommandLine::isValidUser(user)) {
        answerLater(context, std::move(done), error(Error::Kind::invalidUser, 0, {}, user));
        return;
    }
    if (!SshCommandLine::isValidHost(host)) {
        answerLater(context, std::move(done), error(Error::Kind::invalidHost, 0, {}, host));
        return;
    }
    ToolProcess::Request request;
    request.program = m_options.sshProgram;
    // Without connection sharing: each change is one short login.
    request.arguments = SshCommandLine::arguments(SshCommandLine::batchOptions(), user + QLatin1Char('@') + host, remoteArgs);
    // Without input the remote command reads end-of-file at once.
    request.input = input.value_or(QByteArray());
    request.timeout = m_options.timeout;
    request.outputLimit = outputLimit;
    // The request is captured by value so that toResult can still read its timeout and limits when
    // the run ends; an empty done is simply skipped.
    ToolProcess::run(request, context, [done = std::move(done), request](const ToolProcess::Result &result) {
        if (done)
            done(toResult(request, result));
    });
}

void RemoteOptimization::runRemoteShell(const QString &host, const QString &user, const QString &command,
                                        QObject *context, Done done, qsizetype outputLimit) const
{
    // ssh joins its arguments into one line for the remote shell: quoted,
    // the command stays one argument of bash.
    ssh(host, user, {QStringLiteral("bash"), QStringLiteral("-c"), SshCommandLine::singleQuoted(command)}, std::nullopt,
        context, std::move(done), outputLimit);
}

void RemoteOptimization::askSystem(const QString &host, const QString &user, QObject *context, Done done) const
{
    runRemoteShell(host, user, QStringLiteral("uname -s"), context, std::move(done), systemAnswerLimit);
}

// Example: "Darwin\n" gives "Darwin". A first line of 100 characters is cut to 64, and any
// non-printable character, such as a tab, becomes '?'.
QString RemoteOptimization::systemName(const QString &unameOutput)
{
    // A name, so a short one.
    constexpr qsizetype maxLength = 64;
    const QString line = unameOutput.section(QLatin1Char('\n'), 0, 0).trimmed();
    QString name;
    for (const QChar c : line.left(maxLength))
        name += c.isPrint() ? c : QChar(u'?');
    return name;
}

void RemoteOptimization::onlyOnMacOS(const QString &host, const QString &user, QObject *context, Done done,
                                     std::function<void(Done)> then) const
{
    // Any ssh failure is passed on unchanged. then receives the caller's done, so the follow-up
    // step answers the same callback.
    askSystem(host, user, context, [done = std::move(done), then = std::move(then)](const Result &result) {
        const auto *output = std::get_if<Output>(&result);
        if (!output) {
            done(result);
            return;
        }
        const QString system = systemName(output->standardOutput);
        if (!canBeOptimized(system)) {
            done(Error{Error::Kind::notMacOS, 0, {}, system});
            return;
        }
        then(done);
    });
}

void RemoteOptimization::optimize(const QString &host, const QString &user, int width, QObject *context, Done done) const
{
    // The object is copied into the callback because the second ssh starts after this call has
    // returned. The QPointer stops the display step if context is destroyed while the wallpaper
    // step is still running.
    const RemoteOptimization self = *this;
    const QPointer<QObject> guard(context);
    runRemoteShell(host, user, RemoteDisplayScripts::wallpaperCommand(), context,
                   [self, host, user, width, guard, done](const Result &) {
        // The wallpaper step may fail in any way; the display step follows.
        if (!guard)
            return;
        // Only the display script's result reaches done; the wallpaper step's result is dropped.
        self.ssh(host, user, {QStringLiteral("/usr/bin/swift"), QStringLiteral("-")},
                 RemoteDisplayScripts::displayMode(width).toUtf8(), guard.data(), done);
    });
}

void RemoteOptimization::restoreNative(const QString &host, const QString &user, QObject *context, Done done) const
{
    // Takes the same Swift-on-standard-input path as optimize, but without the wallpaper step or a
    // system check.
    ssh(host, user, {QStringLiteral("/usr/bin/swift"), QStringLiteral("-")}, RemoteDisplayScripts::nativeMode().toUtf8(),
        context, std::move(done));
}
