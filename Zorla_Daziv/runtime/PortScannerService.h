#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// Which processes listen on a TCP port of this machine, asked of lsof without
// blocking. Only listening sockets count, never clients of the port. Every
// problem (no lsof, a bad port, output that is not a number) answers
// "nothing listens".
class PortScannerService
{
public:
    explicit PortScannerService(QString lsofProgram = QStringLiteral("lsof"));

    // All listener pids, in lsof's order.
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

        // What /proc says of the process. Blocking: off the main thread.
        static Listener of(qint32 pid);
    };
    // The first listener of each of many ports, as pidListening() answers
    // it, found in one pass over the system's socket tables (not a tool per
    // port), on a worker thread, with the service it carries the mark of.
    // Ports nothing listens on are left out.
    void firstListeners(const QList<qint64> &ports, QObject *context,
                        std::function<void(const QHash<qint64, Listener> &)> done) const;

    // One decimal signed 32-bit number per line, blanks around it allowed;
    // lines that are not such a number are skipped.
    static QList<qint32> parsePids(const QByteArray &output);

private:
    QString m_lsof;
};
