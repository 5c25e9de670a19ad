#include "runtime/ServiceFix.h"

#include "runtime/DiagnosticService.h"
#include "l10n/LeftToRightText.h"

ServiceFix::ServiceFix(const QUuid &serviceId, const QString &command, bool startAgain, StopOperation *stop)
    : ServiceOperation(serviceId), m_command(command), m_startAgain(startAgain), m_stop(stop)
{
    if (!stop)
        return;
    stop->setParent(this);
    // Run only once nothing of the service runs; a stop that left some
    // running has said so.
    stop->setThen([this](bool stopped) {
        m_stop = nullptr;
        if (stopped)
            Q_EMIT commandDue();
        else
            notRun();
    });
}

ServiceFix::~ServiceFix()
{
    if (!m_ended) {
        m_ended = true;
        Q_EMIT ended({});
    }
}

void ServiceFix::start()
{
    if (!m_stop)
        Q_EMIT commandDue();
}

void ServiceFix::commandRan(const FixRunner::Outcome &outcome)
{
    end({End::ran, outcome, outcome.ok && m_startAgain, m_startAsked});
}

void ServiceFix::notRun()
{
    end({End::notRun, {}, false, false});
}

void ServiceFix::end(const Result &result)
{
    if (std::exchange(m_ended, true))
        return;
    Q_EMIT ended(result);
}

QString ServiceFix::name(const QString &command)
{
    // A command the program did not offer is shown as it is.
    return DiagnosticService::fixName(command).value_or(LeftToRight::isolated(command));
}
