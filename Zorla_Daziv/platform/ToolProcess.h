#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Runs a short-lived system tool (lsof, ps, …) without blocking: the answer
// comes to `done` on the thread of `context`, and never once `context` is
// gone (the tool is then ended). The child gets SIGPIPE back at its default
// and inherits no descriptor beyond its standard streams.
namespace ToolProcess {

struct Result {
    bool started = false;     // false: the program could not be run
    bool exitedNormally = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    QString errorString;      // why it could not be run
};

void run(const QString &program, const QStringList &arguments, QObject *context,
         std::function<void(const Result &)> done);

} // namespace ToolProcess
