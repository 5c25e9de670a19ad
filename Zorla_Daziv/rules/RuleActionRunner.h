#pragma once

#include "rules/RuleClock.h"
#include "rules/SteppedDelay.h"
#include "state/ServiceConfig.h"
#include "state/StreamRule.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

class DazivState;
class RuleActionServices;
class StreamRuleActivityLog;

// Runs the actions of a rule that fired, in order, on the main thread after
// the caller's evaluation has returned. Each run works on a snapshot of the
// rule and the service taken at the call, so later edits do not reach it.
// Runs still waiting out a delay end silently when the runner goes away.
class RuleActionRunner : public QObject
{
    Q_OBJECT
public:
    RuleActionRunner(DazivState *state, RuleActionServices *services, StreamRuleActivityLog *activity,
                     RuleClock clock, QObject *parent = nullptr);
    ~RuleActionRunner() override;

    void setDelayTiming(DelayTiming timing) { m_timing = timing; }

    void executeActions(const StreamRule &rule, const QUuid &serviceId, const std::optional<QString> &logLine,
                        const QStringList &captures, bool dryRun);

    // How an action's entries name it, in the user's language: "Step 2 of 3,
    // Kill Port", marked as a dry run when `dryRun`.
    static QString stepLabel(qint64 step, qint64 steps, StreamAction::ActionType type, bool dryRun);

private:
    struct Run;
    void continueRun(const std::shared_ptr<Run> &run, qsizetype index);
    void perform(Run &run, qsizetype index);
    // The handlers, one per kind of action in the order of streamActionKinds
    // (the table is in perform()). A restart or stop is an ask of the
    // service made when the rule fired (RuleActionServices::asks): not
    // carried out once another ask of the service has come since; and a
    // restart is not, when the last ask before the rule fired was a stop
    // (the line came while the service stopped, or after).
    void notify(Run &run, const StreamAction &action, const QString &label);
    void runCommand(Run &run, const StreamAction &action, const QString &label);
    void restartService(Run &run, const StreamAction &action, const QString &label);
    void stopService(Run &run, const StreamAction &action, const QString &label);
    void killPort(Run &run, const StreamAction &action, const QString &label);
    void captureToTimeline(Run &run, const StreamAction &action, const QString &label);
    void openUrl(Run &run, const StreamAction &action, const QString &label);
    void copyToClipboard(Run &run, const StreamAction &action, const QString &label);
    void playSound(Run &run, const StreamAction &action, const QString &label);
    void fired(const Run &run, const QString &detail);
    void failed(const Run &run, const QString &detail);
    // An action left undone on purpose.
    void notDone(const Run &run, const QString &detail);

    DazivState *m_state;
    RuleActionServices *m_services;
    StreamRuleActivityLog *m_activity;
    RuleClock m_clock;
    DelayTiming m_timing;
};
