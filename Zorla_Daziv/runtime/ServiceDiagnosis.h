#pragma once

#include "runtime/FixRunner.h"
#include "state/LogEntry.h"
#include "state/ServiceConfig.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

class DazivState;

// The service manager's automatic diagnoses and fixes: a diagnosis from a
// significant error line, the hung-process check after failed health checks
// (both held back 30 s per service, whichever came last), and applying a
// fix: stop the service if it runs, run the fix, start it again on success.
// Main thread; results go into the store as diagnoses and log entries.
class ServiceDiagnosis : public QObject
{
    Q_OBJECT
public:
    // Blocking: the CPU use of a process in percent, or nothing. Run on a
    // worker thread.
    using CpuUsage = std::function<std::optional<double>(qint32 pid)>;
    using Clock = std::function<QDateTime()>;

    struct Timings {
        int pollMs = 100;
        int stopPolls = 80;
        double cooldownSeconds = 30.0;
    };

    // `start` and `stop` are the service manager's operations.
    ServiceDiagnosis(DazivState *state, FixRunner *fixes, CpuUsage cpuUsage, Clock now,
                     std::function<void(const QUuid &)> start, std::function<void(const QUuid &)> stop,
                     Timings timings, QObject *parent = nullptr);

    void fromLogLine(const QString &line, const QUuid &serviceId);
    void checkHung(const QUuid &serviceId, qint32 pid);
    void applyFix(const QString &command, const ServiceConfig &config);

private:
    bool coolingDown(const QUuid &serviceId) const;
    void recordHung(const QUuid &serviceId, qint32 pid, quint64 startTime, std::optional<double> cpu);
    void runFix(const QString &command, const ServiceConfig &config, bool wasRunning);
    void log(const QUuid &serviceId, LogLevel level, const QString &message);

    DazivState *m_state;
    FixRunner *m_fixes;
    CpuUsage m_cpuUsage;
    Clock m_now;
    std::function<void(const QUuid &)> m_start;
    std::function<void(const QUuid &)> m_stop;
    Timings m_timings;
    QHash<QUuid, QDateTime> m_lastAutoDiagnosis;
    QHash<QUuid, FixRunner::HungProcess> m_hung; // the process each hung finding named
};
