#pragma once

#include "common/FreePort.h"
#include "platform/ChildProcess.h"
#include "platform/ProcessInfo.h"
#include "runtime/PortScannerService.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <sys/wait.h>

// Shared pieces of the runtime tests: the stand-in service program, free
// ports on 127.0.0.1 and waiting for listeners.
namespace RuntimeFixtures {

inline QString helper()
{
    return qEnvironmentVariable("ZORLA_SERVICE_HELPER");
}

using TestPorts::freePort;

// The stand-in service as a child in its own group.
inline std::unique_ptr<ChildProcess> startHelper(const QStringList &steps)
{
    auto child = std::make_unique<ChildProcess>();
    ChildProcess::Options options;
    options.program = helper();
    options.arguments = steps;
    options.output = ChildProcess::Output::discard;
    if (!child->start(options))
        qWarning("helper did not start: %s", qPrintable(child->errorString()));
    return child;
}

// Once the child runs `program`: its arguments and environment can be read
// only from then on, a moment after the spawn has returned.
inline bool waitUntilRuns(qint32 pid, const QString &program)
{
    return QTest::qWaitFor([&] {
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
        return command.open(QIODevice::ReadOnly) && command.readAll().startsWith(QFile::encodeName(program));
    }, 30000);
}

// The services' output folder as the program keeps it: made, this user's only.
inline bool makeOutputFolder(const QString &folder)
{
    return QDir().mkpath(folder) && QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Starts the helper and returns once it has written `mark`: a say: step
// placed after the steps that must have happened first.
inline std::unique_ptr<ChildProcess> startHelperUntil(const QStringList &steps, const QByteArray &mark)
{
    auto child = std::make_unique<ChildProcess>();
    auto said = std::make_shared<QByteArray>();
    QObject::connect(child.get(), &ChildProcess::outputReady, child.get(), [said](const QByteArray &bytes) { *said += bytes; });
    ChildProcess::Options options;
    options.program = helper();
    options.arguments = steps;
    if (!child->start(options))
        qWarning("helper did not start: %s", qPrintable(child->errorString()));
    else if (!QTest::qWaitFor([&] { return said->contains(mark) || !child->isRunning(); }, 30000))
        qWarning("the helper did not say %s", mark.constData());
    return child;
}

inline QList<qint32> listenersOf(const PortScannerService &scanner, qint64 port)
{
    QObject context;
    QList<qint32> found;
    bool answered = false;
    scanner.listeners(port, &context, [&](const QList<qint32> &pids) {
        found = pids;
        answered = true;
    });
    if (!QTest::qWaitFor([&] { return answered; }, 30000))
        qWarning("no answer from the port probe");
    return found;
}

inline bool waitForListener(const PortScannerService &scanner, qint64 port)
{
    // One probe may take seconds on a busy machine: several fit in the bound.
    return QTest::qWaitFor([&] { return !listenersOf(scanner, port).isEmpty(); }, 60000);
}

// Ends a child the test started and reaps it.
inline void endChild(ChildProcess *child)
{
    if (child && child->isRunning()) {
        child->signalGroup(SIGKILL);
        QSignalSpy finished(child, &ChildProcess::finished);
        finished.wait(5000);
    }
}

// A process a test leaves behind, to be ended when the test is done only
// while its number is still that process's: a process ends the test's
// service may have ended already, and a test of this folder hands process
// numbers out again (ns_last_pid), so a bare number may be another test's
// process by then.
struct ProcessToEnd {
    qint32 pid = 0;
    quint64 startedAt = 0;

    static ProcessToEnd of(qint32 pid)
    {
        return {pid, pid > 0 ? ProcessInfo::startTime(pid).value_or(0) : 0};
    }
    void kill() const
    {
        if (pid > 0 && startedAt > 0)
            ProcessInfo::signalProcessStartedAt(pid, startedAt, SIGKILL);
    }
};

} // namespace RuntimeFixtures
