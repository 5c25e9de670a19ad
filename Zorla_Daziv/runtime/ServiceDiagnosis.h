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

// The service manager's automatic diagnoses: a diagnosis from a
// significant error line and the hung-process check after failed health
// checks (both held back 30 s per service, whichever came last), and the
// process each hung finding named, for its fix. Main thread; results go
// into the store as diagnoses and log entries.
class ServiceDiagnosis : public QObject
{
    Q_OBJECT
public:
    // Blocking: the CPU use of a process in percent, or nothing. Run on a
    // worker thread.
    using CpuUsage = std::function<std::optional<double>(qint32 pid)>;
    using Clock = std::function<QDateTime()>;

    struct Timings {
        double cooldownSeconds = 30.0;
    };

    ServiceDiagnosis(DazivState *state, CpuUsage cpuUsage, Clock now, Timings timings, QObject *parent = nullptr);

    void fromLogLine(const QString &line, const QUuid &serviceId);
    void checkHung(const QUuid &serviceId, qint32 pid);
    // The process the service's hung-process finding named, if it had one.
    std::optional<FixRunner::HungProcess> hungProcess(const QUuid &serviceId) const;

Q_SIGNALS:
    // A diagnosis was put in the store for the service, with its summary.
    void diagnosed(const QUuid &serviceId, const QString &summary);

private:
    bool coolingDown(const QUuid &serviceId) const;
    void recordHung(const QUuid &serviceId, qint32 pid, quint64 startTime, std::optional<double> cpu);
    void log(const QUuid &serviceId, LogLevel level, const QString &message);

    DazivState *m_state;
    CpuUsage m_cpuUsage;
    Clock m_now;
    Timings m_timings;
    QHash<QUuid, QDateTime> m_lastAutoDiagnosis;
    QHash<QUuid, FixRunner::HungProcess> m_hung; // the process each hung finding named
};
