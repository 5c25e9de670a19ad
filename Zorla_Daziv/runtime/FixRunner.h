#pragma once

#include "runtime/PortKiller.h"
#include "runtime/ProcessTimings.h"
#include "runtime/ServiceFiles.h"
#include "runtime/ServiceRecord.h"
#include "state/ServiceConfig.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class FixCommand;

// Runs a fix command for a service and says whether it worked. Values reach
// the command only as the environment variables PORT, SERVICE and DIR (the
// service's folder, "~" expanded), which is also where it runs, through the
// user's login shell. Two commands the diagnosis offers are done by the
// program itself: freeing the port (listeners only, never this program nor
// one the caller spares), and killing a hung process, which is signalled
// only while it is still the process that was found hung (a process already
// gone counts as done). A run is a step of the ask that asked it: once its
// context has gone, nothing of it is answered, and a command still running
// is ended as a stop ends a service's group (FixCommand: SIGTERM, then
// SIGKILL after the stop's grace, `killGraceMs`). With the services' folder
// (`records`), each command is recorded there while it runs, so the next
// launch ends one this run left (takeUp).
class FixRunner : public QObject
{
    Q_OBJECT
public:
    // The process a hung-process diagnosis was made for.
    struct HungProcess {
        qint32 pid = 0;
        quint64 startTime = 0; // from /proc, when it was found
    };

    // How a run ended: the fix worked, or why it did not, as a sentence.
    struct Outcome {
        bool ok = false;
        QString failure;
    };

    explicit FixRunner(const PortKiller *killer, QObject *parent = nullptr);
    FixRunner(const PortKiller *killer, const ProcessTimings &timings, QObject *parent = nullptr);
    FixRunner(const PortKiller *killer, const ProcessTimings &timings, const ServiceFiles &records,
              QObject *parent = nullptr);

    // `done` runs on this object's thread while `context` lives; `spared`:
    // the port's listeners the port fix leaves alone. Returns the command
    // started in the user's shell, until it goes (null for the fixes done
    // by the program itself, or a command that could not start).
    FixCommand *run(const QString &command, const ServiceConfig &config, const std::optional<HungProcess> &hung,
                    PortKiller::Spared spared, QObject *context, std::function<void(const Outcome &)> done);

    static QStringList environmentFor(const ServiceConfig &config);

    // At launch: the command of the service's fix a former run left
    // running, asked to end (FixCommand::end); null when none runs.
    FixCommand *endFormer(const QUuid &serviceId);

private:
    FixCommand *runInShell(const QString &command, const ServiceConfig &config, QObject *context,
                           std::function<void(const Outcome &)> done);
    static bool killHung(const HungProcess &hung);
    // The service's records, when there is a folder for them.
    std::optional<ServiceRecord> recordsOf(const QUuid &serviceId, bool make) const;

    const PortKiller *m_killer;
    ProcessTimings m_timings;
    std::optional<ServiceFiles> m_records;
};
