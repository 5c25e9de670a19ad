#pragma once

#include "common/FakeNotificationServer.h"
#include "common/PrivateSessionBus.h"
#include "platform/OrphanReaper.h"
#include "runtime/DazivNotificationService.h"
#include "runtime/FixRunner.h"
#include "runtime/PortKiller.h"
#include "runtime/ProcessService.h"
#include "runtime/RuntimeFixtures.h"
#include "runtime/SSHService.h"
#include "runtime/ServiceManager.h"
#include "state/DazivState.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <csignal>

// A service manager over real parts with short waits, a clock the test moves,
// a CPU reading the test sets, and a recording notification server.
struct ManagerFixture {
    // A start is judged `settleMs` after the launch: a test whose service
    // must have ended by then gives it long enough for a busy machine.
    // `outputFolder`: where services keep their output; empty: a folder of
    // the fixture's own. Two fixtures on one folder play two runs of the program.
    // `killGraceMs`: from a stop's SIGTERM to its SIGKILL, and from the end
    // of a fix to SIGKILL of its command. `upWithoutListenerMs`:
    // when a process that does not listen counts as up; 0: at the first look.
    explicit ManagerFixture(int restartStopPolls = 100, int settleMs = 300, const QString &outputFolder = {},
                            int killGraceMs = 2000, int upWithoutListenerMs = 0)
        : ManagerFixture(processTimings(settleMs, killGraceMs, upWithoutListenerMs),
                         outputFolder.isEmpty() ? ownFiles() : outputFiles(outputFolder), restartStopPolls)
    {
    }
    // The processes' timings and files as given; files without a folder
    // (ownFiles) keep their output in a folder of the fixture's own.
    ManagerFixture(const ProcessService::Timings &processSteps, ProcessService::Files files, int restartStopPolls = 100)
        : server(bus.connect()), killer(&scanner, PortKiller::Timings{300, 300}),
          processes(&scanner, &killer, processSteps,
                    files.folder.isEmpty() ? inFolder(std::move(files), outputs.path()) : std::move(files)),
          notifications(bus.connect()), fixes(&killer, processSteps, processes.files())
    {
        server.registerOnBus();
        ServiceManager::Parts parts;
        parts.state = &state;
        parts.processes = &processes;
        parts.ssh = &ssh;
        parts.notifications = &notifications;
        parts.fixes = &fixes;
        parts.scanner = &scanner;
        parts.cpuUsage = [this](qint32) { return cpu; };
        parts.now = [this] { return now; };
        ServiceManager::Timings timings;
        timings.pollMs = 50;
        timings.restartStopPolls = restartStopPolls;
        manager = std::make_unique<ServiceManager>(parts, timings);
    }
    ~ManagerFixture()
    {
        manager.reset();
        if (keepServices)
            return;
        // Services outlive their manager by design; the test ends its own.
        for (const ServiceStatus &status : state.runs().services())
            if (status.pid)
                ::kill(-*status.pid, SIGKILL);
    }

    static ProcessService::Files outputFiles(const QString &folder)
    {
        return inFolder(ProcessService::standardFiles(), folder);
    }
    // The standard files in a folder the fixture makes.
    static ProcessService::Files ownFiles()
    {
        ProcessService::Files files = ProcessService::standardFiles();
        files.folder.clear();
        return files;
    }
    static ProcessService::Files inFolder(ProcessService::Files files, const QString &folder)
    {
        files.folder = folder + QStringLiteral("/services");
        return files;
    }

    static ProcessService::Timings processTimings(int settleMs = 300, int killGraceMs = 2000, int upWithoutListenerMs = 0)
    {
        ProcessService::Timings timings;
        timings.preLaunchMs = 20;
        timings.settleMs = settleMs;
        // A worker is up at the first look unless asked otherwise; what a
        // clean exit left has a busy machine's while to listen.
        timings.upWithoutListenerMs = upWithoutListenerMs > 0 ? upWithoutListenerMs : settleMs;
        timings.handOverMs = 3000;
        timings.lookPollMs = 100;
        timings.portCheckDelayMs = 100;
        // A stop that must send SIGKILL does so well within a test's waits.
        timings.killGraceMs = killGraceMs;
        timings.killSettleMs = 300;
        timings.endPollMs = 50;
        return timings;
    }

    // A local service running the stand-in program with `steps`.
    ServiceConfig add(const QString &name, const QStringList &steps)
    {
        ServiceConfig config;
        config.id = QUuid::createUuid();
        config.name = name;
        QStringList quoted;
        for (const QString &step : steps)
            quoted.append("'" + step + "'");
        config.startCommand = "exec '" + RuntimeFixtures::helper() + "' " + quoted.join(' ');
        config.workingDirectory = QStringLiteral("~");
        config.port = RuntimeFixtures::freePort();
        config.notificationsEnabled = true;
        state.config().services().append(config);
        return config;
    }

    ServiceRunState runState(const QUuid &id) const
    {
        const auto status = state.runs().serviceStatus(id);
        return status ? status->runState : ServiceRunState::unknown;
    }

    bool waitFor(const QUuid &id, ServiceRunState wanted, int ms = 60000) const
    {
        return QTest::qWaitFor([&] { return runState(id) == wanted; }, ms);
    }

    QStringList messages(const QUuid &id) const
    {
        QStringList texts;
        for (const LogEntry &entry : state.logs().logEntries())
            if (entry.serviceId == id)
                texts.append(entry.message);
        return texts;
    }

    std::optional<LogEntry> entry(const QUuid &id, const QString &message) const
    {
        for (const LogEntry &e : state.logs().logEntries())
            if (e.serviceId == id && e.message == message)
                return e;
        return std::nullopt;
    }

    QTemporaryDir outputs;
    bool keepServices = false; // true: the services outlive the fixture, as at a quit without stopping
    PrivateSessionBus bus;
    FakeNotificationServer server;
    DazivState state;
    // As the program does where it is made; one made while another fixture
    // lives leaves the reaping to that one's.
    OrphanReaper orphans;
    PortScannerService scanner;
    PortKiller killer;
    ProcessService processes;
    SSHService ssh;
    DazivNotificationService notifications;
    FixRunner fixes;
    QDateTime now = QDateTime::currentDateTimeUtc();
    std::optional<double> cpu;
    std::unique_ptr<ServiceManager> manager;
};
