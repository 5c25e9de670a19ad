#pragma once

#include "settings/rules/sandbox/GuidedSuiteRun.h"
#include "state/ServiceConfig.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class DazivNotificationService;
class StreamRuleEngine;

// Hands the sandbox's made-up events to the rule engine: each names the
// target service of the moment and carries the dry-run choice read as it
// goes. Without an engine nothing is sent; without a target only the
// forced absence, which names no service. Also starts the guided suite and
// follows it while this lives.
class SandboxEventDriver : public QObject
{
    Q_OBJECT
public:
    using Target = std::function<std::optional<ServiceConfig>()>;

    // `engine` may be null; `notifications` (may be null) posts the suite's
    // test notification.
    SandboxEventDriver(StreamRuleEngine *engine, Target target, std::function<bool()> readDryRun,
                       DazivNotificationService *notifications, QObject *parent = nullptr);

    bool hasTarget() const;

    // The typed line without blanks at either end; false when nothing went.
    bool sendLogLine(const QString &typed);
    void sendErrorBurst();
    void triggerHealthCheckFailures(qint64 consecutiveFailures);
    void triggerProcessExit(qint32 exitCode);
    void forceAbsence();

    void runGuidedSuite();
    bool isRunningSuite() const { return m_run != nullptr; }
    // The step under way, empty while no suite runs.
    QString suiteProgress() const { return m_suiteProgress; }
    // The guided suite's pauses (0.8 s and 0.6 s).
    void setSuiteTiming(GuidedSuiteRun::Timing timing) { m_suiteTiming = timing; }

Q_SIGNALS:
    // A suite started, moved on a step or ended.
    void suiteChanged();
    // Around each event of the user's own (true before, false after): what
    // the engine does meanwhile answers the user, not a running service.
    void sending(bool sending);
    // A single event of the user's own went (not a step of the suite).
    void sent();

private:
    void send(const std::function<void()> &event);

    StreamRuleEngine *m_engine;
    Target m_target;
    std::function<bool()> m_readDryRun;
    DazivNotificationService *m_notifications;
    QPointer<GuidedSuiteRun> m_run;
    GuidedSuiteRun::Timing m_suiteTiming;
    QString m_suiteProgress;
};
