#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

// Lowers a remote Mac's display to a one-to-one mode near a chosen width
// for its current login session, and restores the largest mode, over ssh
// with key authentication (batch mode, no connection sharing). The same
// runner checks whether key login works at all. Keeps no state between
// calls; each call starts its own ssh through ToolProcess and never blocks
// the caller.
class RemoteOptimization
{
public:
    struct Output {
        QString standardOutput;
        QString standardError;
    };
    struct Error {
        enum class Kind {
            sshFailed,      // ssh or the remote command ended with a non-zero status (or ran too long)
            noKeyAuth,      // ssh itself (status 255) was refused the key login
            invalidUser,    // refused before ssh ran
            invalidHost,    // refused before ssh ran
            startFailed,    // ssh could not be started or fed
            notMacOS,       // the remote runs another system (named in detail)
        };
        Kind kind = Kind::sshFailed;
        int exitCode = 0;
        QString standardError;
        QString detail;     // the refused value, or the system's reason

        // The localised text shown to the user and the API's clients.
        QString description() const;
    };
    using Result = std::variant<Output, Error>;
    using Done = std::function<void(const Result &)>;

    struct Options {
        QString sshProgram = QStringLiteral("/usr/bin/ssh");
        std::chrono::milliseconds timeout{120000};
    };

    // What is read of a remote command's standard output: a display script
    // answers a line or two, "uname -s" one word. A remote that answers more
    // fails the call and its ssh is ended.
    static constexpr qsizetype scriptAnswerLimit = 64 * 1024;
    static constexpr qsizetype systemAnswerLimit = 1024;

    RemoteOptimization() = default;
    explicit RemoteOptimization(Options options);

    // Each answers once on the thread of `context`, unless it is gone; the
    // ssh is ended when `context` goes.
    void ssh(const QString &host, const QString &user, const QStringList &remoteArgs,
             const std::optional<QByteArray> &input, QObject *context, Done done,
             qsizetype outputLimit = scriptAnswerLimit) const;
    // `command` reaches the remote bash as one argument, whatever it holds.
    void runRemoteShell(const QString &host, const QString &user, const QString &command, QObject *context,
                        Done done, qsizetype outputLimit = scriptAnswerLimit) const;
    // Runs "uname -s" there; its output is read into systemName().
    void askSystem(const QString &host, const QString &user, QObject *context, Done done) const;
    void optimize(const QString &host, const QString &user, int width, QObject *context, Done done) const;
    void restoreNative(const QString &host, const QString &user, QObject *context, Done done) const;

    // The remote's system as "uname -s" names it ("Darwin", "Linux"), from
    // that command's output: its first line, printable and short.
    static QString systemName(const QString &unameOutput);
    // The display scripts need macOS.
    static bool canBeOptimized(const QString &system) { return system == QLatin1String("Darwin"); }
    // Asks the remote's system first: one that is not macOS answers
    // Error::Kind::notMacOS and nothing more runs; else `then` runs.
    void onlyOnMacOS(const QString &host, const QString &user, QObject *context, Done done,
                     std::function<void(Done)> then) const;

private:
    Options m_options;
};
