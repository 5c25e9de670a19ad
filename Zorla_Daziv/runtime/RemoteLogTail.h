#pragma once

#include "runtime/OutputLineSplitter.h"
#include "state/ServiceConfig.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

class ChildProcess;
class QTimer;

// Follows a service's log file on its SSH host: "tail -F -n 0" over ssh,
// started again after a pause whenever it ends. The pause grows with the
// attempts since the last good connection (2, 5, 10, 20, then 30 s); a
// connection counts as good once it has stayed up `stableAfterMs` or
// delivered a line, so a host that keeps refusing is not retried every 2 s.
// Lines and status texts come on this object's thread; deleting the object
// ends its ssh and cancels a pending reconnection.
class RemoteLogTail : public QObject
{
    Q_OBJECT
public:
    using LineHandler = std::function<void(const QString &line)>;
    using StatusHandler = std::function<void(const QString &status)>;

    struct Timings {
        int pauseUnitMs = 1000; // the pauses are counted in these
        int stableAfterMs = 10000;
    };

    RemoteLogTail(QString sshProgram, ServiceConfig config, LineHandler onLine, StatusHandler onStatus,
                  QObject *parent = nullptr);
    RemoteLogTail(QString sshProgram, ServiceConfig config, LineHandler onLine, StatusHandler onStatus,
                  Timings timings, QObject *parent = nullptr);
    ~RemoteLogTail() override;

    // The first launch. False when the configuration has no usable host or
    // no path: nothing runs and nothing is reported then.
    bool start();
    // Ends the ssh and every later launch; nothing more is delivered.
    void cancel();

    // Pause in seconds before attempt n + 1, n attempts since the last reset.
    static int pauseSeconds(int attempt);
    // The ssh arguments of one launch, or empty when host or user is unusable.
    static QStringList arguments(const ServiceConfig &config);

private:
    void launch();
    void ended();
    void resetAttempts();
    void deliver(const QStringList &lines);

    QString m_ssh;
    ServiceConfig m_config;
    LineHandler m_onLine;
    StatusHandler m_onStatus;
    Timings m_timings;
    int m_attempt = 0;
    bool m_cancelled = false;
    ChildProcess *m_process = nullptr;
    OutputLineSplitter m_splitter;
    QTimer *m_stable;
    QTimer *m_retry;
};
