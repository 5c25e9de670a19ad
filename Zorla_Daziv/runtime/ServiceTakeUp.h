#pragma once

#include "runtime/ProcessService.h"
#include "runtime/ServiceMark.h"
#include "state/ServiceConfig.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

class DazivState;
class ServiceOutputStore;

// Takes up at launch what a former run left of a local service: its live
// process runs on as if started here (running, started by the program,
// its uptime from when it began), its kept output followed from now on,
// and the last lines of that output from before are read back into the
// store on a worker first (also of one that ended meanwhile, or was
// stopped); no rule hears them. It is shown as the run before showed it
// (kept by the ShownRunRecorder it makes): a failure with part of it still
// running comes back with its diagnosis, and so does a running one's. What
// the outcome means (a failure to record, a stop to finish) is the manager's
// to decide. Main thread.
class ServiceTakeUp : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype readBackLines = 30;

    ServiceTakeUp(DazivState *state, ProcessService *processes, ServiceOutputStore *output,
                  std::function<QDateTime()> now, QObject *parent = nullptr);

    // ProcessService::takeUp with the service's output stored; nothing
    // when the service is not settled yet (no record believed, and the
    // processes that carry its mark not looked for: `marked` absent).
    std::optional<ProcessService::TakeUpResult>
    takeUp(const ServiceConfig &config, const std::optional<QList<ServiceMark::Marked>> &marked);

Q_SIGNALS:
    // The kept output's last lines were stored: what was told of the
    // service's end before them may be told better now.
    void readBack(const QUuid &serviceId);

private:
    // The live process `pid` taken up: the service as the run before
    // showed it, by default running with it.
    void showAsBefore(const QUuid &id, qint32 pid, const FormerRun::Shown &shown);
    // The kept output's last lines up to `end` (none: its end), stored once
    // read, and then the output deferred at its take-up released.
    void readBackKeptOutput(const ServiceConfig &config, std::optional<qint64> end);
    bool keptOutputIsLogFile(const ServiceConfig &config) const;
    // What writes cut short by the end of a run before left of the
    // services' files, at the first take-up (the launch's).
    void removeStaleTemporaries() const;

    DazivState *m_state;
    ProcessService *m_processes;
    ServiceOutputStore *m_output;
    std::function<QDateTime()> m_now;
    bool m_swept = false;
};
