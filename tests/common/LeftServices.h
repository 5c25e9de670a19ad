#pragma once

#include "platform/ProcessInfo.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QThread>

#include <csignal>

// What a run of the program leaves running in a test: its services go on
// when it quits or is killed, as they should for a user, and each one's
// output keeper with it. A test that started the program ends them with
// endLeftServices() once the program is gone, so none outlives the test.
namespace LeftServices {

// The live processes whose command line is `keeper` writing into `folder`.
inline QList<qint32> keepersWritingInto(const QString &folder)
{
    QList<qint32> found;
    const QByteArray prefix = QFile::encodeName(QDir::cleanPath(folder)) + '/';
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint32 pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = file.readAll().split('\0');
        if (arguments.size() >= 2 && arguments.at(0).endsWith("/zorla-varuv-output") && arguments.at(1).startsWith(prefix))
            found << pid;
    }
    return found;
}

// The services recorded in `folder` ("<id>.pid": pid and start time) that
// still run the recorded process.
inline QList<qint32> recordedServices(const QString &folder)
{
    QList<qint32> found;
    const QStringList records = QDir(folder).entryList({QStringLiteral("*.pid")}, QDir::Files);
    for (const QString &name : records) {
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        if (fields.size() != 2)
            continue;
        const qint32 pid = fields.at(0).toInt();
        if (pid > 1 && ProcessInfo::startTime(pid) == fields.at(1).toULongLong())
            found << pid;
    }
    return found;
}

// Kills the services recorded in `folder` (the state folder's "services")
// with their whole process groups, and the keepers writing there; waits up
// to five seconds for them to be gone. Call it once the program is gone, or
// it may start them again.
inline void endLeftServices(const QString &folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    // The program starts each service as the leader of a group of its own;
    // a recorded process that leads none is ended alone.
    QList<qint32> groups;
    for (const qint32 service : recordedServices(folder)) {
        if (ProcessInfo::processGroup(service) == service) {
            ProcessInfo::signalGroup(service, SIGKILL);
            groups << service;
        } else {
            ProcessInfo::signalProcess(service, SIGKILL);
        }
    }
    const QList<qint32> keepers = keepersWritingInto(folder);
    for (const qint32 keeper : keepers)
        ProcessInfo::signalProcess(keeper, SIGKILL);
    const QDeadlineTimer deadline(5000);
    const auto gone = [&] {
        for (const qint32 group : groups) {
            if (!ProcessInfo::liveGroupMembers(group).isEmpty())
                return false;
        }
        return keepersWritingInto(folder).isEmpty();
    };
    while (!gone() && !deadline.hasExpired())
        QThread::msleep(20);
}

} // namespace LeftServices
