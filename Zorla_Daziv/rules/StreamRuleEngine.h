#pragma once

#include "rules/AbsenceMonitor.h"
#include "rules/EngineTexts.h"
#include "rules/FrequencyTracker.h"
#include "rules/QuietLines.h"
#include "rules/RuleActionRunner.h"
#include "rules/RuleLinePreparer.h"
#include "rules/RuleLineTexts.h"
#include "rules/RuleText.h"
#include "rules/RuleClock.h"
#include "rules/RuleRateGate.h"
#include "rules/StreamRuleActivityLog.h"
#include "state/PreparedRuleLines.h"
#include "state/ServiceConfig.h"
#include "state/StreamRule.h"

#include <QHash>
#include <QObject>
#include <QRegularExpression>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class DazivState;
class RuleActionServices;

// Decides, for every log line, failed health check and process exit it is
// given, which enabled rules fire, and starts their actions. Every step goes
// to the activity log and the console. Main thread only.
//
// `simulated` marks a sandbox event: it skips the health production guard,
// the rate gate and the execution record. `dryRun` only reaches the actions,
// which then report what the process-changing ones would do.
//
// The per-rule memory (cooldowns, hourly counts, frequency hits, silence
// clocks) is keyed by rule id and lives in memory only.
class StreamRuleEngine : public QObject
{
    Q_OBJECT
public:
    StreamRuleEngine(DazivState *state, RuleActionServices *services, RuleClock clock = systemRuleClock(),
                     QObject *parent = nullptr);
    ~StreamRuleEngine() override;

    // --- Events --------------------------------------------------------------
    // The console lines of all log lines evaluated in one turn of the event
    // loop are written together when it ends (flushConsole: now).
    void evaluateLogLine(const QString &line, const QUuid &serviceId, bool simulated, bool dryRun);
    // A line of a captured log: evaluateLogLine(line, serviceId, false, false).
    void evaluateCapturedLine(const QString &line, const QUuid &serviceId);
    // The lines of one read of a captured log, in order, as captured lines
    // that arrived at one moment (the clock is read once).
    void evaluateCapturedLines(const QStringList &lines, const QUuid &serviceId);
    // The same with what linePreparation() made of them on the thread that
    // read them (nothing made, or made against rules edited since: matched
    // here as evaluateCapturedLines does).
    void evaluatePreparedLines(const QStringList &lines, const QUuid &serviceId, const PreparedRuleLines &prepared);
    // Works out, on any thread, what of a read's lines needs none of the
    // engine's state (see RuleLinePreparer); it may outlive the engine.
    RuleLinePreparation linePreparation() const;
    // How many log lines were matched against the rules here, on this
    // thread, rather than ahead where they were read.
    qint64 linesMatchedHere() const { return m_linesMatchedHere; }
    void evaluateHealthCheckFailure(const QUuid &serviceId, qint64 consecutiveFailures, bool simulated, bool dryRun);
    // An exit code of none: the process ended, its status is not known (one
    // an earlier run started); it is told so, never as a code.
    void evaluateProcessExit(const QUuid &serviceId, std::optional<qint32> exitCode, bool simulated, bool dryRun);
    // Fires one rule's actions with a made-up event, whatever its state.
    void manualTest(const StreamRule &rule, const QUuid &serviceId, bool dryRun);

    // --- Rate gate and frequency ---------------------------------------------
    const RuleRateGate &rateGate() const { return m_gate; }
    const FrequencyTracker &frequencyLog() const { return m_frequency; }

    // --- Absence -------------------------------------------------------------
    // The repeating sweep (every 30 s unless a test sets another period).
    void startAbsenceMonitoring();
    void stopAbsenceMonitoring();
    bool isAbsenceMonitoring() const { return m_absenceTimer.isActive(); }
    void setAbsenceTickInterval(std::chrono::milliseconds interval);
    void runAbsenceSweep(bool simulated, bool dryRun);
    void simulateAbsence(bool backdate, bool dryRun);
    const AbsenceMonitor &absence() const { return m_absence; }

    // --- Actions -------------------------------------------------------------
    void executeActions(const StreamRule &rule, const QUuid &serviceId, const std::optional<QString> &logLine,
                        const QStringList &captures, bool dryRun);
    void setDelayTiming(DelayTiming timing) { m_runner.setDelayTiming(timing); }

    // --- Activity ------------------------------------------------------------
    StreamRuleActivityLog &activityLog() { return m_activity; }
    const QList<StreamRuleActivity> &activity() const { return m_activity.entries(); }
    void appendActivity(StreamRuleActivity::Kind kind, const StreamRule *rule, const ServiceConfig *service,
                        const QString &detail);
    // One "[StreamRules] " line on standard output.
    void log(const QString &text);
    // Writes the console lines buffered for this turn now.
    void flushConsole();

private:
    struct LineContext;
    // What a rule makes of a line short of acting on it.
    struct Verdict {
        enum class What {
            nothing, // not a word
            skipped, // a "skipped" entry with `detail`
            seen,    // an absence rule's clock reset
            act,     // the trigger decides, and may fire: evaluateRuleOnLine's own work
        };
        What what = What::nothing;
        const ConsoleText *detail = nullptr;
        RuleText::RuleMatch match; // an expression rule's, to act on
    };
    // `prepared`: what was worked out of this line (index `index`) ahead, or null.
    void evaluateLine(const QString &line, const QUuid &serviceId, bool simulated, bool dryRun, const QDateTime &now,
                      const RuleLinePreparer::Prepared *prepared = nullptr, qsizetype index = 0);
    // From line `from` on, the lines of a read that fire no rule, at once
    // (QuietLines); the index of the first line left to the long way.
    qsizetype evaluateQuietLines(const QStringList &lines, qsizetype from, const QUuid &serviceId,
                                 const RuleLinePreparer::Prepared &prepared, const QDateTime &now);
    // `prepared`: the rule's match of the line worked out ahead, or null.
    void evaluateRuleOnLine(const StreamRule &rule, RuleLineTexts::Rule &texts, const LineContext &line,
                            const RuleText::RuleMatch *prepared);
    // The same decision for every line of the same level and match; changes
    // nothing that asking again at the same moment would find changed.
    Verdict judge(const StreamRule &rule, RuleLineTexts::Rule &texts, const LineContext &line,
                  const RuleText::RuleMatch *prepared);
    // The rules matched ahead are the ones the engine has now.
    void publishRules();
    // Whether `prepared` was matched against the rules as they are now (an
    // action or an edit since may have changed them): null is not.
    bool isMatchedAhead(const RuleLinePreparer::Prepared *prepared) const;
    // An expression rule that matched or missed within its budget again.
    void forgetOverBudget(const QUuid &ruleId);
    // The name of a line's service, looked up again only when the service
    // or the services' list changed: lines come in runs from one service.
    std::optional<QString> lineServiceName(const QUuid &serviceId);
    // Scope and rate gate of the three event kinds; false when skipped.
    bool admits(const StreamRule &rule, const QUuid &serviceId, const std::optional<QString> &serviceName,
                bool simulated, const QDateTime &now);

    DazivState *m_state;
    RuleClock m_clock;
    StreamRuleActivityLog m_activity;
    RuleRateGate m_gate;
    FrequencyTracker m_frequency;
    RuleActionRunner m_runner;
    AbsenceMonitor m_absence;
    QTimer m_absenceTimer;
    // Rules whose expression exceeded its step budget, with the pattern it
    // had then.
    QHash<QUuid, QString> m_overBudget;
    quint64 m_overBudgetChanges = 0;
    struct LineService {
        QUuid id;
        quint64 revision = 0;
        std::optional<QString> name;
    };
    std::optional<LineService> m_lineService;
    EngineTexts m_texts;
    RuleLineTexts m_lineTexts{&m_texts};
    std::shared_ptr<RuleLinePreparer> m_preparer = std::make_shared<RuleLinePreparer>();
    std::optional<quint64> m_publishedRevision;
    QuietLines m_quiet{&m_activity};
    qint64 m_linesMatchedHere = 0;
};
