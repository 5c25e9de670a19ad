#pragma once

#include <QString>

#include <functional>
#include <optional>

class QObject;

// Small questions about this machine's network. They keep no state between
// calls, raise nothing and log nothing: a missing answer is false or none.
namespace NetworkHelpers {

// Whether a TCP connection to host:port becomes ready within timeoutSeconds
// (the host's name look-up included). Never blocks: the connect runs on the
// calling thread's event loop and `done` is called exactly once, later, on
// that thread, unless `context` is null or destroyed first. A port outside 1–65535
// answers false without dialling; a refused port answers false at once.
void probeTCP(const QString &host, int port, double timeoutSeconds, QObject *context, std::function<void(bool)> done);

// The dotted IPv4 address other devices on the local network reach this
// machine at: the one of the interface that carries the default route with
// the lowest metric, else of the first up, non-loopback hardware interface.
// Link-local (169.254.x) addresses and virtual interfaces never count.
std::optional<QString> primaryIPv4Address();

// This machine's name on the local network, ending in ".local": the Avahi
// daemon's when it runs, else the first label of the host name + ".local".
// Asking the daemon is one local D-Bus call, bounded to half a second.
std::optional<QString> localHostName();

// "http://<primary IPv4 address or local host name>:<port>", or none when
// neither is known.
std::optional<QString> localServiceURL(int port);

} // namespace NetworkHelpers
