#pragma once

#include <QList>

#include <optional>

// The kernel's socket diagnostics (netlink sock_diag): which TCP sockets of
// this network namespace listen, asked of the kernel by state, so that the
// answer costs as much as the listeners and nothing of the connections and
// closing sockets beside them, however many. A local kernel query that
// answers at once; it may run on any thread.
namespace SocketDiag {

struct Listener {
    quint16 port = 0;
    quint64 inode = 0; // the socket's, as /proc/<pid>/fd names it
};

// Every TCP socket in the LISTEN state, IPv4 and IPv6; nothing when the
// kernel refused the question (no netlink here, or no TCP diagnostics).
std::optional<QList<Listener>> tcpListeners();

} // namespace SocketDiag
