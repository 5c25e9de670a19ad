#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// Runs a short-lived system tool (lsof, ps, ssh, …) without blocking: the
// answer comes to `done` on the thread of `context`, and never once `context`
// is gone (the tool is then ended). The child gets SIGPIPE back at its default
// and inherits no descriptor beyond its standard streams.
namespace ToolProcess {

struct Request {
    QString program;
    QStringList arguments;
    // Written to standard input, which is then closed; none: /dev/null.
    std::optional<QByteArray> input;
    // The tool is killed when it runs longer; zero: no limit.
    std::chrono::milliseconds timeout{0};
};

struct Result {
    bool started = false;     // false: the program could not be run
    bool exitedNormally = false;
    bool timedOut = false;    // killed at the request's time limit
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    QString errorString;      // why it could not be run
};

void run(const Request &request, QObject *context, std::function<void(const Result &)> done);
void run(const QString &program, const QStringList &arguments, QObject *context,
         std::function<void(const Result &)> done);

} // namespace ToolProcess
