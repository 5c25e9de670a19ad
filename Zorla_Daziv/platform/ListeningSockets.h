#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

// Which processes listen on TCP ports of this machine: one question to the
// kernel for its listeners (SocketDiag; /proc/net/tcp and tcp6 where it
// refuses) for any number of ports, and, only when
// something listens on one of them, one look through the processes' open
// descriptors. Blocking; call it off the main thread. Processes this user
// may not look into are not found (as with lsof).
namespace ListeningSockets {

// The inodes of the sockets in the LISTEN state (IPv4 and IPv6) whose local
// port is one of `ports`, by port. `procNet` is "/proc/net" but for tests,
// whose own tables are read.
QHash<quint16, QList<quint64>> inodesByPort(const QSet<quint16> &ports,
                                            const QString &procNet = QStringLiteral("/proc/net"));

// For each inode, the processes holding it open, lowest pid first: a look
// through the descriptors of every process.
QHash<quint64, QList<qint32>> holders(const QSet<quint64> &inodes, const QString &proc = QStringLiteral("/proc"));
// The same, looked for among `candidates` first (the program's own family,
// the holders found before): only an inode none of them holds costs the
// look through every process (`walked` then says so). A socket held by a
// candidate and by a process outside them names the candidate alone.
QHash<quint64, QList<qint32>> ownersAmong(const QSet<quint64> &inodes, const QList<qint32> &candidates,
                                           bool *walked = nullptr, const QString &proc = QStringLiteral("/proc"));

// The local port of every socket in the LISTEN state (IPv4 and IPv6), by
// inode: one pass over both tables for a whole process listing.
QHash<quint64, quint16> listeningPorts(const QString &procNet = QStringLiteral("/proc/net"));

// The inodes of the sockets process `pid` holds open, in descriptor order
// (the order lsof lists them in); nothing when the process ended or this
// user may not look into it.
QList<quint64> socketsOf(qint32 pid, const QString &proc = QStringLiteral("/proc"));

// The same, of a process's /proc folder opened (ProcessInfo::Folder).
QList<quint64> socketsIn(int processFolder);

// Both: for each port that has a listener, the processes listening on it,
// lowest pid first (as lsof lists them), looked for among `candidates`
// first (see ownersAmong), asked for only when something listens.
using Candidates = std::function<QList<qint32>()>;
QHash<quint16, QList<qint32>> listeners(const QSet<quint16> &ports, const Candidates &candidates = {},
                                        bool *walked = nullptr);
// The first of them.
QHash<quint16, qint32> firstListeners(const QSet<quint16> &ports, const Candidates &candidates = {},
                                      bool *walked = nullptr);

} // namespace ListeningSockets
