#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// Runs a short-lived system tool (ps, ssh, …) without blocking: the answer
// comes to `done` on the thread of `context`, and never once `context` is
// gone (the tool is then ended). The tool is started (posix_spawn, through
// ChildProcess: the program's memory map is never copied) and waited for on
// a short-lived thread of its own, so the caller's thread never waits for a
// process to start. It stays in the program's process group, gets SIGPIPE
// back at its default and inherits no descriptor beyond its standard
// streams.
//
// What the tool writes is kept up to a bound per stream, read as it comes: a
// tool that writes more is killed and says so, so a peer that answers
// without end (ssh to a hostile host) cannot fill the memory.
namespace ToolProcess {

inline constexpr qsizetype defaultOutputLimit = 1024 * 1024;
inline constexpr qsizetype defaultErrorLimit = 64 * 1024;

struct Request {
    QString program;
    QStringList arguments;
    // Written to standard input, which is then closed; none: /dev/null.
    std::optional<QByteArray> input;
    // The tool is killed when it runs longer; zero: no limit.
    std::chrono::milliseconds timeout{0};
    // Bytes kept of standard output and of standard error; a tool that
    // writes more to either is killed.
    qsizetype outputLimit = defaultOutputLimit;
    qsizetype errorLimit = defaultErrorLimit;
};

enum class Stream { none, output, error };

struct Result {
    bool started = false;     // false: the program could not be run
    bool exitedNormally = false;
    bool timedOut = false;    // killed at the request's time limit
    Stream overLimit = Stream::none; // killed for writing more than this stream's limit
    int exitCode = -1;
    QByteArray standardOutput; // at most the request's limits
    QByteArray standardError;
    QString errorString;      // why it could not be run
};

void run(const Request &request, QObject *context, std::function<void(const Result &)> done);
void run(const QString &program, const QStringList &arguments, QObject *context,
         std::function<void(const Result &)> done);

} // namespace ToolProcess
