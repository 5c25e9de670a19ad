#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUuid>

#include <functional>

class ServiceRuns;
class ServiceSupervisor;

// The quit decision of the shell. With services running or starting (or
// whose process started here still lives, whatever their state) it asks
// (stop them and quit, quit without stopping, cancel); to stop them it starts
// their normal stops, waits up to 8 s (80 looks, 100 ms apart) for every
// service to leave starting, running and stopping, then runs the force-stop
// sweep over exactly the services it asked about, and then says
// readyToTerminate. A second request while one is under way is refused
// without asking. Main thread.
class QuitFlow : public QObject
{
    Q_OBJECT
public:
    enum class Choice { stopServicesAndQuit, quitWithoutStopping, cancel };
    enum class Reply { terminateNow, cancel, terminateLater };
    using Ask = std::function<Choice(qint64 activeServices)>;

    struct Timings {
        int pollMs = 100;
        int maxPolls = 80;
    };

    QuitFlow(ServiceRuns *runs, ServiceSupervisor *supervisor, Ask ask, QObject *parent = nullptr);
    QuitFlow(ServiceRuns *runs, ServiceSupervisor *supervisor, Ask ask, Timings timings, QObject *parent = nullptr);

    Reply requestQuit();
    bool isQuitting() const { return m_quitting; }

Q_SIGNALS:
    // After terminateLater: the sweep is done and the program may end;
    // `notStopped` names the services the sweep could not stop.
    void readyToTerminate(const QStringList &notStopped);

private:
    void waitForServices(int polls);
    void sweep();
    bool anyActive() const;

    ServiceRuns *m_runs;
    ServiceSupervisor *m_supervisor;
    Ask m_ask;
    Timings m_timings;
    bool m_quitting = false;
    QList<QUuid> m_counted;
};
