#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// Starting and ending a dbus-daemon of a test's own; the private-bus
// fixtures differ only in the configuration they hand it.
namespace DbusDaemon {

// Starts `daemon` with `arguments` and answers the address it prints; empty
// when it could not start.
inline QString start(QProcess &daemon, const QStringList &arguments)
{
    // The system's, whatever the test's PATH holds.
    QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"), {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    if (program.isEmpty())
        program = QStringLiteral("dbus-daemon");
    daemon.start(program,
                 arguments + QStringList{QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted(5000))
        return {};
    while (!daemon.canReadLine() && daemon.waitForReadyRead(5000)) {
    }
    return QString::fromUtf8(daemon.readLine()).trimmed();
}

inline void stop(QProcess &daemon)
{
    if (daemon.state() == QProcess::NotRunning)
        return;
    daemon.terminate();
    if (!daemon.waitForFinished(5000))
        daemon.kill();
    daemon.waitForFinished(5000);
}

} // namespace DbusDaemon
