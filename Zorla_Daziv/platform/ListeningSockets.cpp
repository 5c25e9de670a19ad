#include "platform/ListeningSockets.h"

#include "platform/ProcNames.h"
#include "platform/SocketDiag.h"

#include <QFile>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace ListeningSockets {

namespace {

constexpr QByteArrayView listenState = "0A";

// The fields of one line of /proc/net/tcp or tcp6, split at blanks.
QList<QByteArrayView> fieldsOf(QByteArrayView line)
{
    QList<QByteArrayView> fields;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const qsizetype start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            fields.append(line.sliced(start, i - start));
    }
    return fields;
}

// Calls `found(port, inode)` for each LISTEN line of /proc/net/tcp or tcp6.
template <typename Found>
void readTable(const QString &path, Found found)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // /proc files report no size: read to the end.
    const QByteArray all = file.readAll();
    qsizetype start = all.indexOf('\n') + 1; // after the column titles
    while (start > 0 && start < all.size()) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0)
            end = all.size();
        // "sl local rem st tx:rx tr:when retrnsmt uid timeout inode ..."
        const QList<QByteArrayView> fields = fieldsOf(QByteArrayView(all).sliced(start, end - start));
        start = end + 1;
        if (fields.size() < 10 || fields.at(3) != listenState)
            continue;
        const QByteArrayView local = fields.at(1);
        const qsizetype colon = local.lastIndexOf(':');
        bool portOk = false, inodeOk = false;
        const uint port = colon < 0 ? 0 : local.sliced(colon + 1).toUInt(&portOk, 16);
        const quint64 inode = fields.at(9).toULongLong(&inodeOk, 10);
        if (portOk && inodeOk && port <= 65535 && inode != 0)
            found(quint16(port), inode);
    }
}

// "socket:[12345]" → 12345; 0 for anything else.
quint64 socketInode(const char *link, ssize_t length)
{
    constexpr QByteArrayView prefix = "socket:[";
    const QByteArrayView text(link, length);
    if (!text.startsWith(prefix) || !text.endsWith(']'))
        return 0;
    bool ok = false;
    const quint64 inode = text.sliced(prefix.size(), text.size() - prefix.size() - 1).toULongLong(&ok, 10);
    return ok ? inode : 0;
}

// Calls `found(inode)` for each socket among the descriptors of the open
// directory `fdDirectory` (a process's "fd"), in descriptor order.
template <typename Found>
void forEachSocket(int fdDirectory, Found found)
{
    DIR *descriptors = ::fdopendir(fdDirectory);
    if (!descriptors) {
        ::close(fdDirectory);
        return;
    }
    while (const dirent *descriptor = ::readdir(descriptors)) {
        if (!isProcNumber(descriptor->d_name))
            continue;
        char link[64];
        const ssize_t length = ::readlinkat(fdDirectory, descriptor->d_name, link, sizeof link);
        if (length <= 0 || length >= ssize_t(sizeof link))
            continue;
        if (const quint64 inode = socketInode(link, length))
            found(inode);
    }
    ::closedir(descriptors); // closes fdDirectory too
}

// The process's descriptor folder, opened; -1 when it ended meanwhile or
// this user may not look into it.
int openDescriptors(const QByteArray &procPath, const char *pid)
{
    const QByteArray fdPath = procPath + '/' + pid + "/fd";
    return ::open(fdPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Calls `found(port, inode)` for each TCP listener of this network
// namespace. The kernel is asked for listeners alone: /proc/net/tcp and tcp6
// list every connection and closing socket too, and on a machine that ran a
// test suite or a probe loop a read of them takes from tens of milliseconds
// to seconds. They are read only where the kernel refuses the question (a
// kernel without TCP socket diagnostics, netlink forbidden to the program),
// or for a `procNet` of a test's own.
template <typename Found>
void forEachListener(const QString &procNet, Found found)
{
    if (procNet == QLatin1StringView("/proc/net")) {
        if (const std::optional<QList<SocketDiag::Listener>> listeners = SocketDiag::tcpListeners()) {
            for (const SocketDiag::Listener &listener : *listeners)
                found(listener.port, listener.inode);
            return;
        }
    }
    readTable(procNet + QStringLiteral("/tcp"), found);
    readTable(procNet + QStringLiteral("/tcp6"), found);
}

} // namespace

QHash<quint16, QList<quint64>> inodesByPort(const QSet<quint16> &ports, const QString &procNet)
{
    QHash<quint16, QList<quint64>> found;
    if (ports.isEmpty())
        return found;
    const auto add = [&](quint16 port, quint64 inode) {
        if (!ports.contains(port))
            return;
        QList<quint64> &inodes = found[port];
        if (!inodes.contains(inode))
            inodes.append(inode);
    };
    forEachListener(procNet, add);
    return found;
}

namespace {

// Adds `pid` to the holders of each of `inodes` it holds open.
void lookInto(const QByteArray &procPath, const char *pid, qint32 number, const QSet<quint64> &inodes,
              QHash<quint64, QList<qint32>> &holders)
{
    const int fdDirectory = openDescriptors(procPath, pid);
    if (fdDirectory < 0)
        return;
    forEachSocket(fdDirectory, [&](quint64 inode) {
        if (!inodes.contains(inode))
            return;
        QList<qint32> &pids = holders[inode];
        if (!pids.contains(number))
            pids.append(number);
    });
}

} // namespace

QHash<quint64, QList<qint32>> holders(const QSet<quint64> &inodes, const QString &proc)
{
    QHash<quint64, QList<qint32>> holders;
    if (inodes.isEmpty())
        return holders;
    const QByteArray procPath = QFile::encodeName(proc);
    DIR *processes = ::opendir(procPath.constData());
    if (!processes)
        return holders;
    while (const dirent *process = ::readdir(processes)) {
        if (!isProcNumber(process->d_name))
            continue;
        bool ok = false;
        const qint32 pid = QByteArray(process->d_name).toInt(&ok);
        if (ok)
            lookInto(procPath, process->d_name, pid, inodes, holders);
    }
    ::closedir(processes);
    for (QList<qint32> &pids : holders)
        std::sort(pids.begin(), pids.end());
    return holders;
}

QHash<quint64, QList<qint32>> ownersAmong(const QSet<quint64> &inodes, const QList<qint32> &candidates,
                                           bool *walked, const QString &proc)
{
    if (walked)
        *walked = false;
    QHash<quint64, QList<qint32>> found;
    if (inodes.isEmpty())
        return found;
    const QByteArray procPath = QFile::encodeName(proc);
    QSet<qint32> looked;
    for (qint32 pid : candidates)
        if (pid > 0 && !looked.contains(pid)) {
            looked.insert(pid);
            lookInto(procPath, QByteArray::number(pid).constData(), pid, inodes, found);
        }
    QSet<quint64> unnamed;
    for (quint64 inode : inodes)
        if (!found.contains(inode))
            unnamed.insert(inode);
    if (!unnamed.isEmpty()) {
        if (walked)
            *walked = true;
        const QHash<quint64, QList<qint32>> others = holders(unnamed, proc);
        for (auto it = others.cbegin(); it != others.cend(); ++it)
            found.insert(it.key(), it.value());
    }
    for (QList<qint32> &pids : found)
        std::sort(pids.begin(), pids.end());
    return found;
}

QHash<quint64, quint16> listeningPorts(const QString &procNet)
{
    QHash<quint64, quint16> ports;
    forEachListener(procNet, [&](quint16 port, quint64 inode) { ports.insert(inode, port); });
    return ports;
}

QList<quint64> socketsOf(qint32 pid, const QString &proc)
{
    QList<quint64> sockets;
    if (pid < 1)
        return sockets;
    const int fdDirectory = openDescriptors(QFile::encodeName(proc), QByteArray::number(pid).constData());
    if (fdDirectory >= 0)
        forEachSocket(fdDirectory, [&](quint64 inode) { sockets.append(inode); });
    return sockets;
}

QList<quint64> socketsIn(int processFolder)
{
    QList<quint64> sockets;
    const int fdDirectory = ::openat(processFolder, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDirectory >= 0)
        forEachSocket(fdDirectory, [&](quint64 inode) { sockets.append(inode); });
    return sockets;
}

QHash<quint16, QList<qint32>> listeners(const QSet<quint16> &ports, const Candidates &candidates, bool *walked)
{
    if (walked)
        *walked = false;
    const QHash<quint16, QList<quint64>> byPort = inodesByPort(ports);
    QSet<quint64> inodes;
    for (const QList<quint64> &list : byPort)
        for (quint64 inode : list)
            inodes.insert(inode);
    const QHash<quint64, QList<qint32>> pidsByInode =
        ownersAmong(inodes, inodes.isEmpty() || !candidates ? QList<qint32>() : candidates(), walked);
    QHash<quint16, QList<qint32>> listeners;
    for (auto it = byPort.cbegin(); it != byPort.cend(); ++it) {
        QList<qint32> pids;
        for (quint64 inode : it.value())
            for (qint32 pid : pidsByInode.value(inode))
                if (!pids.contains(pid))
                    pids.append(pid);
        if (pids.isEmpty())
            continue;
        std::sort(pids.begin(), pids.end());
        listeners.insert(it.key(), pids);
    }
    return listeners;
}

QHash<quint16, qint32> firstListeners(const QSet<quint16> &ports, const Candidates &candidates, bool *walked)
{
    QHash<quint16, qint32> first;
    const QHash<quint16, QList<qint32>> all = listeners(ports, candidates, walked);
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        first.insert(it.key(), it.value().first());
    return first;
}

} // namespace ListeningSockets
