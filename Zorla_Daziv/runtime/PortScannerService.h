#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

// Which processes listen on a TCP port of this machine, read from the
// system's socket tables without blocking (platform/ListeningSockets). Only
// listening sockets count, never clients of the port; a bad port answers
// "nothing listens". Processes this user may not look into are not found.
class PortScannerService
{
public:
    PortScannerService();
    ~PortScannerService();
    PortScannerService(const PortScannerService &) = delete;
    PortScannerService &operator=(const PortScannerService &) = delete;

    // All listener pids, lowest first. The ports asked in one turn of the
    // event loop, and while a look is under way, are looked up together in
    // one pass that begins after they were asked (a Start All of many
    // services looks at each port twice), on the program's pool.
    void listeners(qint64 port, QObject *context, std::function<void(const QList<qint32> &)> done) const;
    // The first of them, or nothing.
    void pidListening(qint64 port, QObject *context, std::function<void(std::optional<qint32>)> done) const;

    struct Listener {
        qint32 pid = 0;
        std::optional<QUuid> mark; // the service it was started for (ServiceMark)
        // It runs as another user than the program: never a service's,
        // whoever runs the program.
        bool anotherUser = false;
        std::optional<qint32> group;
        std::optional<quint64> startedAt; // the kernel's clock of start times
        // Its arguments as `ps -o args` prints them, when asked for.
        QString command;

        // What /proc says of the process, the one place a listener is read
        // (with `withCommand`, its command too). Blocking: off the main thread.
        static Listener of(qint32 pid, bool withCommand = false);
    };
    // The first listener of each of many ports, as pidListening() answers
    // it, found in one pass over the system's socket tables, on the
    // program's pool, with the service it carries the mark of. Ports nothing listens on are left out.
    void firstListeners(const QList<qint64> &ports, QObject *context,
                        std::function<void(const QHash<qint64, Listener> &)> done) const;

private:
    class Candidates;
    class Passes;
    std::shared_ptr<Candidates> m_candidates;
    std::unique_ptr<Passes> m_passes;
};
