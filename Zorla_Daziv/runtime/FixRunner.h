#pragma once

#include "state/ServiceConfig.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class PortKiller;

// Runs a fix command for a service and says whether it worked. Values reach
// the command only as the environment variables PORT, SERVICE and DIR (the
// service's folder, "~" expanded), which is also where it runs, through the
// user's login shell. Two commands the diagnosis offers are done by the
// program itself: freeing the port (listeners only, never this program), and
// killing a hung process, which is signalled only while it is still the
// process that was found hung (a process already gone counts as done).
class FixRunner : public QObject
{
    Q_OBJECT
public:
    // The process a hung-process diagnosis was made for.
    struct HungProcess {
        qint32 pid = 0;
        quint64 startTime = 0; // from /proc, when it was found
    };

    explicit FixRunner(const PortKiller *killer, QObject *parent = nullptr);

    // `done` runs on this object's thread, never after it is gone.
    void run(const QString &command, const ServiceConfig &config, const std::optional<HungProcess> &hung,
             std::function<void(bool ok)> done);

    static QStringList environmentFor(const ServiceConfig &config);

private:
    void runInShell(const QString &command, const ServiceConfig &config, std::function<void(bool)> done);
    static bool killHung(const HungProcess &hung);

    const PortKiller *m_killer;
};
