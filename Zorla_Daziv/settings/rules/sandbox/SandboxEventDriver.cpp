/*
 * Turns the sandbox's actions into calls on the rule engine. Each sender asks the Target function
 * for the service at the moment of the call and reads the dry-run function as the engine is
 * called, so a change of either between events counts at once. Single events run through send,
 * which brackets them with sending(true) and sending(false) and then emits sent. The guided suite
 * runs as a GuidedSuiteRun whose progress and end are mirrored into m_suiteProgress and
 * suiteChanged.
 */
#include "settings/rules/sandbox/SandboxEventDriver.h"

#include "l10n/TextLookup.h"
#include "platform/HorizontalSpace.h"
#include "rules/StreamRuleEngine.h"

SandboxEventDriver::SandboxEventDriver(StreamRuleEngine *engine, Target target, std::function<bool()> readDryRun,
                                       DazivNotificationService *notifications, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_target(std::move(target))
    , m_readDryRun(std::move(readDryRun))
    , m_notifications(notifications)
{
}

bool SandboxEventDriver::hasTarget() const
{
    // Calls the target function afresh, so the answer follows the selection of the moment.
    return m_target().has_value();
}

bool SandboxEventDriver::sendLogLine(const QString &typed)
{
    const std::optional<ServiceConfig> target = m_target();
    if (!target || !m_engine)
        return false;
    // For example, "  Error: x  " goes as "Error: x"; a blank-only line sends nothing and returns
    // false, so the caller keeps its field.
    const QString line = HorizontalSpace::trimmed(typed);
    if (line.isEmpty())
        return false;
    // The lambda captures locals by reference, which holds because send calls it before returning.
    send([&] { m_engine->evaluateLogLine(line, target->id, true, m_readDryRun()); });
    return true;
}

void SandboxEventDriver::sendErrorBurst()
{
    const std::optional<ServiceConfig> target = m_target();
    if (!target || !m_engine)
        return;
    send([&] {
        // Five lines numbered 1 to 5, each reading the dry-run choice again, all inside one
        // sending bracket and followed by a single sent.
        for (int i = 1; i <= 5; ++i) {
            m_engine->evaluateLogLine(QStringLiteral("Error: synthetic burst error #%1 for testing Error Spike").arg(i),
                                      target->id, true, m_readDryRun());
        }
    });
}

void SandboxEventDriver::triggerHealthCheckFailures(qint64 consecutiveFailures)
{
    const std::optional<ServiceConfig> target = m_target();
    if (!target || !m_engine)
        return;
    send([&] { m_engine->evaluateHealthCheckFailure(target->id, consecutiveFailures, true, m_readDryRun()); });
}

void SandboxEventDriver::triggerProcessExit(qint32 exitCode)
{
    const std::optional<ServiceConfig> target = m_target();
    if (!target || !m_engine)
        return;
    send([&] { m_engine->evaluateProcessExit(target->id, exitCode, true, m_readDryRun()); });
}

void SandboxEventDriver::forceAbsence()
{
    // Absence names no service, so only the engine is needed here, not a target.
    if (m_engine)
        send([&] { m_engine->simulateAbsence(true, m_readDryRun()); });
}

void SandboxEventDriver::send(const std::function<void()> &event)
{
    // sent comes after sending(false), so listeners see the bracket closed before they react to
    // sent.
    Q_EMIT sending(true);
    event();
    Q_EMIT sending(false);
    Q_EMIT sent();
}

void SandboxEventDriver::runGuidedSuite()
{
    const std::optional<ServiceConfig> target = m_target();
    // A second request while a run is alive is ignored; m_run is a QPointer, so it also reads null
    // once the run object is destroyed.
    if (!target || !m_engine || isRunningSuite())
        return;
    // The dry-run function is handed over as a function, not as a value read now.
    m_run = GuidedSuiteRun::start(m_engine, target->id, m_readDryRun, m_suiteTiming, m_notifications);
    // Bound to this driver: once the sheet closes nothing more is heard of
    // the run, which goes on to its end.
    connect(m_run, &GuidedSuiteRun::progress, this, [this](const QString &text) {
        m_suiteProgress = text;
        Q_EMIT suiteChanged();
    });
    // Forwarded from signal to signal; the run's steps never emit this driver's sent.
    connect(m_run, &GuidedSuiteRun::sending, this, &SandboxEventDriver::sending);
    connect(m_run, &GuidedSuiteRun::finished, this, [this] {
        // Clearing m_run makes isRunningSuite false, so a new suite may start.
        m_run = nullptr;
        m_suiteProgress.clear();
        Q_EMIT suiteChanged();
    });
    // Shows the first step's text at once, before the run reports any progress.
    m_suiteProgress = localized(GuidedSuiteRun::stepKeys().constFirst());
    Q_EMIT suiteChanged();
}
