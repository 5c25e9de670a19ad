#pragma once

#include "state/ServiceConfig.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

class ChildProcess;
class PortKiller;
class PortScannerService;

// Runs local services: the start command through the user's login shell in
// the service's folder (after its port has been freed), output line by line
// with automatic responses, and the stop sequence (signals, the service's own
// stop command, then freeing the port). Main thread; every operation returns
// at once and answers through its callback, never after this object is gone.
// Started processes are never ended by this object's destruction.
class ProcessService : public QObject
{
    Q_OBJECT
public:
    struct Timings {
        int preLaunchMs = 300;          // after the port was freed
        int settleMs = 500;             // before judging the start
        int portCheckDelayMs = 2000;    // after the stop command
        int stopCommandLimitMs = 30000; // then its group is killed
        int promptPauseMs = 100;        // before text without a line break counts as a line
    };

    struct StartResult {
        std::optional<qint32> pid; // present on success
        QString error;             // the failure's description otherwise
    };

    using LineHandler = std::function<void(const QString &line)>;

    ProcessService(const PortScannerService *scanner, const PortKiller *killer, QObject *parent = nullptr);
    ProcessService(const PortScannerService *scanner, const PortKiller *killer, Timings timings,
                   QObject *parent = nullptr);

    void start(const ServiceConfig &config, LineHandler onLine, std::function<void(const StartResult &)> done);
    void stop(const ServiceConfig &config, std::optional<qint32> pid, std::function<void()> done);

    // A leading "~" is the home folder.
    static QString expandedDirectory(const QString &directory);
    // "processError.failedToStart" with the shell's termination status.
    static QString failedToStartDescription(int terminationStatus);

private:
    ChildProcess *launch(const ServiceConfig &config, LineHandler onLine, QString *error);
    void signalRegistered(const ServiceConfig &config, std::optional<qint32> pid);
    void runStopCommand(const ServiceConfig &config, std::function<void()> next);
    void freePortIfHeld(qint64 port, std::function<void()> done);

    const PortScannerService *m_scanner;
    const PortKiller *m_killer;
    Timings m_timings;
    // The shell of each started service until it is stopped; an entry whose
    // pointer went null belongs to a process that has ended.
    QHash<QUuid, QPointer<ChildProcess>> m_running;
};
