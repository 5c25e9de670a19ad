/*
 * Decides a quit on the main thread. requestQuit counts the active services and asks once; to stop
 * them, it starts every normal stop and polls every pollMs until none is active or stopping, or
 * maxPolls calls have come. The sweep then forces the stop of exactly the services counted at the
 * question, and readyToTerminate names those it could not stop. m_quitting stays set from the
 * question through the sweep, so every later request gets cancel.
 */
#include "runtime/QuitFlow.h"

#include "platform/Diagnostics.h"
#include "runtime/ServiceSupervisor.h"
#include "state/ServiceRuns.h"

#include <QPointer>
#include <QTimer>

QuitFlow::QuitFlow(ServiceRuns *runs, ServiceSupervisor *supervisor, Ask ask, QObject *parent)
    : QuitFlow(runs, supervisor, std::move(ask), Timings(), parent)
{
}

QuitFlow::QuitFlow(ServiceRuns *runs, ServiceSupervisor *supervisor, Ask ask, Timings timings, QObject *parent)
    : QObject(parent), m_runs(runs), m_supervisor(supervisor), m_ask(std::move(ask)), m_timings(timings)
{
}

QuitFlow::Reply QuitFlow::requestQuit()
{
    if (m_quitting)
        return Reply::cancel;
    QList<QUuid> active;
    for (const ServiceStatus &s : m_runs->services())
        if (m_supervisor->isActive(s))
            active.append(s.config.id);
    // Nothing active: the program may end at once, without asking.
    if (active.isEmpty())
        return Reply::terminateNow;

    m_quitting = true; // a request that comes while the question is up is refused too
    const Choice choice = m_ask(active.size());
    // Both quitting without stopping and cancelling clear the flag, so a later request asks again.
    if (choice == Choice::quitWithoutStopping) {
        m_quitting = false;
        return Reply::terminateNow;
    }
    if (choice != Choice::stopServicesAndQuit) {
        m_quitting = false;
        return Reply::cancel;
    }
    // The sweep goes over these services only, even if others become active during the wait.
    m_counted = active;
    m_supervisor->stopAllServices();
    Diagnostics::log(u"Quit", QStringLiteral("stop-all dispatched; waiting up to 8s for normal stop path"));
    // When the stops already finished, the polling is skipped, but the sweep still waits for the
    // next turn of the loop, after requestQuit has returned terminateLater.
    if (!anyActive()) {
        Diagnostics::log(u"Quit", QStringLiteral("normal stop path finished after 0ms"));
        QTimer::singleShot(0, this, &QuitFlow::sweep);
    } else {
        QTimer::singleShot(m_timings.pollMs, this, [this] { waitForServices(1); });
    }
    return Reply::terminateLater;
}

bool QuitFlow::anyActive() const
{
    for (const ServiceStatus &s : m_runs->services())
        if (m_supervisor->isActive(s) || s.runState == ServiceRunState::stopping)
            return true;
    return false;
}

void QuitFlow::waitForServices(int polls)
{
    // waitForServices(n) runs n × pollMs after the stop-all. With 100 ms and 80 polls, the call at
    // 8 s sweeps without looking again.
    if (polls >= m_timings.maxPolls) {
        sweep();
        return;
    }
    if (!anyActive()) {
        Diagnostics::log(u"Quit", QStringLiteral("normal stop path finished after %1ms").arg(polls * 100));
        sweep();
        return;
    }
    QTimer::singleShot(m_timings.pollMs, this, [this, polls] { waitForServices(polls + 1); });
}

void QuitFlow::sweep()
{
    Diagnostics::log(u"Quit", QStringLiteral("running force-stop sweep"));
    // The sweep may answer after this object is gone; then nothing is emitted.
    QPointer<QuitFlow> self(this);
    m_supervisor->stopAllServicesAndWait(m_counted, [self](const QStringList &notStopped) {
        if (!self)
            return;
        if (!notStopped.isEmpty())
            Diagnostics::log(u"Quit", QStringLiteral("could not stop: %1").arg(notStopped.join(QStringLiteral(", "))));
        Diagnostics::log(u"Quit", QStringLiteral("force-stop sweep complete — replying terminate:true"));
        Q_EMIT self->readyToTerminate(notStopped);
    });
}
