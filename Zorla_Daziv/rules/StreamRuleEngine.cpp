/*
 * Matches incoming service events against the configured stream rules, writes every decision to an
 * activity log, and hands rules that fire to the action runner. Log lines arrive singly, as one
 * captured read, or with matches computed ahead by the preparer. Each of these paths ends in
 * evaluateLine, except runs of prepared lines that fire nothing, which evaluateQuietLines replays
 * from cached plans. judge decides, per rule and line, whether the rule is out of scope, held by
 * the gate, sighted by an absence rule, unmatched or to be acted on; evaluateRuleOnLine turns that
 * verdict into log entries, gate and frequency bookkeeping, and actions. Health-check failures,
 * process exits, manual tests and absence sweeps take shorter paths that also end in
 * executeActions, and prepared matches count only while the rule list's revision and size equal
 * those publishRules last sent.
 */
#include "rules/StreamRuleEngine.h"

#include "l10n/TextLookup.h"
#include "platform/Graphemes.h"
#include "rules/RuleText.h"
#include "rules/SyntheticEvent.h"
#include "state/DazivState.h"

using Kind = StreamRuleActivity::Kind;
using Trigger = StreamTrigger::TriggerType;

namespace {

// How much of a line its "event received" entry shows.
constexpr qsizetype linePreviewCharacters = RuleLinePreparer::previewCharacters;

// Wraps a count or exit code as a qint64 QVariant, the argument form the text lookups below take.
QVariant integer(qint64 value)
{
    return QVariant::fromValue<qint64>(value);
}

// Gives nullopt when the lookup found no service, so the activity entry leaves the service empty.
std::optional<QString> nameOf(const std::optional<ServiceConfig> &config)
{
    return config ? std::optional<QString>(config->name) : std::nullopt;
}

// Keeps list order; disabled rules and rules with other triggers are dropped before any of them is
// logged.
QList<StreamRule> enabledRules(const QList<StreamRule> &rules, Trigger type)
{
    QList<StreamRule> found;
    for (const StreamRule &rule : rules) {
        if (rule.enabled && rule.trigger.type == type)
            found.append(rule);
    }
    return found;
}

// A rule covers a service when it applies to all services or lists that service's id.
bool inScope(const StreamRule &rule, const QUuid &serviceId)
{
    return rule.appliesTo.isAllServices() || rule.appliesTo.serviceIds().contains(serviceId);
}

} // namespace

// What every rule looks at of one line; the lower-cased copy and the level
// are made once per line.
struct StreamRuleEngine::LineContext {
    // Borrowed from the caller, so a context must not outlive the line it was built for.
    const QString &line;
    // Left empty when the line was matched ahead, because only local matching reads it.
    QString lowercased;
    // Taken from the prepared facts when there are any, else detected from lowercased.
    LogLevel level;
    QUuid serviceId;
    std::optional<QString> serviceName;
    const ConsoleText *service; // its console form; null without a name
    // Simulated lines are never held by the rate gate and record no executions.
    bool simulated;
    bool dryRun;
    // One clock reading shared by every rule the line reaches.
    QDateTime now;
};

// m_absence receives a callback that runs a rule's actions with no captures, so absence firings go
// through the same runner as line matches.
StreamRuleEngine::StreamRuleEngine(DazivState *state, RuleActionServices *services, RuleClock clock, QObject *parent)
    : QObject(parent),
      m_state(state),
      m_clock(std::move(clock)),
      m_activity(m_clock),
      m_runner(state, services, &m_activity, m_clock),
      m_absence(state, &m_activity, &m_gate, m_clock,
                [this](const StreamRule &rule, const QUuid &serviceId, const QString &trigger, bool dryRun) {
                    executeActions(rule, serviceId, trigger, {}, dryRun);
                })
{
    // The 30 s default matches the text logged on start; setAbsenceTickInterval can replace it.
    m_absenceTimer.setInterval(std::chrono::seconds(30));
    connect(&m_absenceTimer, &QTimer::timeout, this, [this] {
        // The sweep runs on a later turn of the loop, like any other event.
        QMetaObject::invokeMethod(this, [this] { runAbsenceSweep(false, false); }, Qt::QueuedConnection);
    });
    log(QStringLiteral("StreamRuleEngine initialized with %1 rule(s)").arg(m_state->config().streamRules().size()));
    // Lines read from now on are matched against the rules as they are.
    connect(&m_state->config().streamRules(), &RecordListSignals::changed, this, &StreamRuleEngine::publishRules);
    // Called once here so the preparer holds the current rules before any prepared read; later
    // edits arrive through the changed signal, and publishRules ignores a revision it has already
    // sent.
    publishRules();
}

StreamRuleEngine::~StreamRuleEngine() = default;

void StreamRuleEngine::evaluateLogLine(const QString &line, const QUuid &serviceId, bool simulated, bool dryRun)
{
    // Lines come in bursts (a followed log, the sandbox's suites): their
    // console lines go out together when the loop turns.
    m_activity.bufferConsoleForThisTurn();
    // Held until the method returns, so every entry this line causes falls inside one batch.
    const StreamRuleActivityLog::Batch batch(m_activity);
    // One reading of the clock for every step the line causes.
    evaluateLine(line, serviceId, simulated, dryRun, m_clock());
}

// prepared is either null or paired with index, which selects this line's facts and its per-rule
// matches in the prepared results.
void StreamRuleEngine::evaluateLine(const QString &line, const QUuid &serviceId, bool simulated, bool dryRun,
                                    const QDateTime &now, const RuleLinePreparer::Prepared *prepared, qsizetype index)
{
    m_texts.refresh();
    // Facts exist whenever prepared does, even if the rules have changed since; only the per-rule
    // matches are then ignored.
    const RuleLinePreparer::Line *facts = prepared ? &prepared->lines.at(index) : nullptr;
    const std::optional<QString> serviceName = lineServiceName(serviceId);
    const ConsoleText *service = serviceName ? &m_lineTexts.serviceName(*serviceName) : nullptr;
    // Its detail is filled from the line when somebody reads it.
    m_activity.append(Kind::eventReceived, nullptr, service, m_lineTexts.linePreview(), line,
                      facts ? facts->previewLength : Graphemes::prefixLength(line, linePreviewCharacters), now);
    const RecordList<StreamRule> &ruleList = m_state->config().streamRules();
    // Counted on the live list, so a line with no enabled rule logs a count of zero and returns
    // before any copy or texts are made.
    qsizetype enabled = 0;
    for (const StreamRule &rule : ruleList)
        enabled += rule.enabled ? 1 : 0;
    m_activity.console(m_lineTexts.rulesToCheck(enabled));
    if (enabled == 0)
        return;
    // A copy: an observer of the activity log may edit the rules meanwhile.
    const QList<StreamRule> rules = ruleList.all();
    // Held likewise: an action may edit the rules, and with them the texts' table.
    const QList<std::shared_ptr<RuleLineTexts::Rule>> texts = m_lineTexts.rules(rules, ruleList.revision());
    // Matched ahead against these very rules, or an action edited them since.
    const bool matchedAhead = isMatchedAhead(prepared);
    // Counts the lines whose rules were matched in this method rather than ahead.
    m_linesMatchedHere += matchedAhead ? 0 : 1;
    // Only what is matched here reads the lower-cased line.
    LineContext context{line, matchedAhead ? QString() : RuleText::lowered(line), LogLevel::info, serviceId,
                        serviceName, nullptr, simulated, dryRun, now};
    // detectLogLevel runs only when there are no facts, hence no prepared results; matchedAhead is
    // then false and lowercased has been filled.
    context.level = facts ? facts->level : RuleText::detectLogLevel(context.lowercased);
    // Own copy: the one kept in m_lineTexts changes with the next service.
    const std::optional<ConsoleText> ownService = service ? std::optional<ConsoleText>(*service) : std::nullopt;
    // ownService lives until the method ends, so the pointer stays valid through the rule loop.
    context.service = ownService ? &*ownService : nullptr;
    // rules and texts are index-aligned, so texts.at(i) and prepared->match(index, i) both belong
    // to rule i.
    for (qsizetype i = 0; i < rules.size(); ++i) {
        if (rules.at(i).enabled)
            evaluateRuleOnLine(rules.at(i), *texts.at(i), context, matchedAhead ? &prepared->match(index, i) : nullptr);
    }
}

// Caches the last lookup by service id and the service list's revision, so a burst from one
// service searches the list once; an unknown id caches nullopt.
std::optional<QString> StreamRuleEngine::lineServiceName(const QUuid &serviceId)
{
    const RecordList<ServiceConfig> &services = m_state->config().services();
    if (!m_lineService || m_lineService->id != serviceId || m_lineService->revision != services.revision()) {
        const qsizetype index = services.indexOf(serviceId);
        m_lineService = LineService{serviceId, services.revision(),
                                    index < 0 ? std::nullopt : std::optional<QString>(services.at(index).name)};
    }
    return m_lineService->name;
}

// A captured line is never simulated and never a dry run.
void StreamRuleEngine::evaluateCapturedLine(const QString &line, const QUuid &serviceId)
{
    evaluateLogLine(line, serviceId, false, false);
}

void StreamRuleEngine::evaluateCapturedLines(const QStringList &lines, const QUuid &serviceId)
{
    m_activity.bufferConsoleForThisTurn();
    const StreamRuleActivityLog::Batch batch(m_activity);
    // The lines of one read arrived together: one reading of the clock.
    const QDateTime now = m_clock();
    for (const QString &line : lines)
        evaluateLine(line, serviceId, false, false, now);
}

void StreamRuleEngine::evaluatePreparedLines(const QStringList &lines, const QUuid &serviceId,
                                             const PreparedRuleLines &prepared)
{
    // Prepared results built for a different number of lines are ignored, and every line is then
    // matched here.
    const PreparedRuleLines *made = prepared.isMadeOf(lines.size()) ? &prepared : nullptr;
    // Publishing first gives later reads matches for the current revision; if this read's own
    // results predate it, isMatchedAhead sends its lines the long way.
    publishRules();
    m_activity.bufferConsoleForThisTurn();
    const StreamRuleActivityLog::Batch batch(m_activity);
    const QDateTime now = m_clock();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Runs of lines that fire nothing go at once, each other line the
        // long way: one that fires may change what the next line meets. An
        // observer of the activity hears of every entry as it comes, and
        // lines read before the rules' last edit are matched anew.
        if (isMatchedAhead(made) && !m_activity.isObserved())
            i = evaluateQuietLines(lines, i, serviceId, *made, now);
        if (i < lines.size())
            evaluateLine(lines.at(i), serviceId, false, false, now, made, i);
    }
}

// Logs and settles a run of lines from cached plans without calling evaluateRuleOnLine, and
// returns the index of the first line the run did not take.
qsizetype StreamRuleEngine::evaluateQuietLines(const QStringList &lines, qsizetype from, const QUuid &serviceId,
                                               const RuleLinePreparer::Prepared &prepared, const QDateTime &now)
{
    m_texts.refresh();
    const RecordList<StreamRule> &ruleList = m_state->config().streamRules();
    // Everything a cached plan depends on: gate executions and over-budget edits change judge's
    // verdicts just as rule, service or language edits do, so a change in any of them makes isFor
    // fail and the plans begin anew.
    const QuietLines::Basis basis{.now = now,
                                  .serviceId = serviceId,
                                  .ruleRevision = ruleList.revision(),
                                  .serviceRevision = m_state->config().services().revision(),
                                  .language = m_texts.generation(),
                                  .gateRuns = m_gate.executions(),
                                  .overBudgetChanges = m_overBudgetChanges};
    const QList<StreamRule> rules = ruleList.all();
    qsizetype enabled = 0;
    for (const StreamRule &rule : rules)
        enabled += rule.enabled ? 1 : 0;
    const QList<std::shared_ptr<RuleLineTexts::Rule>> texts =
        enabled > 0 ? m_lineTexts.rules(rules, ruleList.revision()) : QList<std::shared_ptr<RuleLineTexts::Rule>>();
    const std::optional<QString> serviceName = lineServiceName(serviceId);
    if (!m_quiet.isFor(basis)) {
        // The plans' steps point into the texts, which it keeps.
        const std::optional<ConsoleText> service =
            serviceName ? std::optional<ConsoleText>(m_lineTexts.serviceName(*serviceName)) : std::nullopt;
        m_quiet.begin(basis, service, m_lineTexts.linePreview(), m_lineTexts.rulesToCheck(enabled), texts);
    }
    const std::optional<ConsoleText> &service = m_quiet.service();
    // Judges one line without writing activity: each skip or absence sighting becomes a step, and
    // the first rule that would act marks the plan not quiet and ends the loop.
    const auto fill = [&](QuietLines::Plan &plan, qsizetype index) {
        using What = Verdict::What;
        // No lower-cased text and simulated false: every rule is judged from its prepared match,
        // which isMatchedAhead vouched for before this call, and the gate is consulted.
        const LineContext line{lines.at(index), QString(), plan.level, serviceId, serviceName,
                               service ? &*service : nullptr, false, false, now};
        for (qsizetype i = 0; i < rules.size() && plan.quiet; ++i) {
            if (!rules.at(i).enabled)
                continue;
            RuleLineTexts::Rule &rule = *texts.at(i);
            const Verdict verdict = judge(rules.at(i), rule, line, &prepared.match(index, i));
            switch (verdict.what) {
            case What::nothing:
                break;
            case What::skipped:
                // The step points into texts, which m_quiet keeps alive along with the plan.
                plan.steps.append({Kind::ruleSkipped, &rule.ruleName, verdict.detail});
                break;
            case What::seen:
                plan.steps.append({Kind::info, &rule.ruleName, &m_lineTexts.absenceLastSeenReset()});
                // Remembered for the run's single lineSeen pass below rather than recorded while
                // planning.
                plan.seen.append(rules.at(i).id);
                break;
            case What::act:
                plan.quiet = false;
                break;
            }
        }
    };
    qsizetype index = from;
    // Stops at the first line with no plan or with a plan that would act; that line is left for
    // evaluateLine.
    for (; index < lines.size(); ++index) {
        const QuietLines::Plan *plan = m_quiet.planOf(prepared, index, fill);
        if (!plan || !plan->quiet)
            break;
        m_quiet.take(lines, prepared, index, *plan);
    }
    // The same moment for every line of the run: once for each plan is enough.
    for (const QuietLines::Plan *plan : m_quiet.taken()) {
        for (const QUuid &rule : plan->seen)
            m_absence.lineSeen(rule, now);
    }
    m_quiet.finish(lines, prepared);
    // Equals lines.size() when every remaining line was taken.
    return index;
}

bool StreamRuleEngine::isMatchedAhead(const RuleLinePreparer::Prepared *prepared) const
{
    const RecordList<StreamRule> &rules = m_state->config().streamRules();
    // A null prepared never counts, and both revision and size must agree with the live list.
    return prepared && prepared->revision == rules.revision() && prepared->ruleCount == rules.size();
}

void StreamRuleEngine::forgetOverBudget(const QUuid &ruleId)
{
    // The counter moves only when an entry was actually removed, so cached quiet plans go stale
    // only when judge's outcome can differ.
    if (m_overBudget.remove(ruleId))
        ++m_overBudgetChanges;
}

RuleLinePreparation StreamRuleEngine::linePreparation() const
{
    // The function captures its own copy of the m_preparer handle rather than this.
    return [preparer = m_preparer](const QStringList &lines) { return preparer->prepare(lines); };
}

void StreamRuleEngine::publishRules()
{
    const RecordList<StreamRule> &rules = m_state->config().streamRules();
    // Unchanged revision: the preparer already has these rules.
    if (m_publishedRevision == rules.revision())
        return;
    m_preparer->publish(rules.all(), rules.revision());
    m_publishedRevision = rules.revision();
}

void StreamRuleEngine::flushConsole()
{
    m_activity.flushConsole();
}

// Makes the per-line decision without logging, so evaluateRuleOnLine and the quiet fill share it.
// Scope comes first, then absence, then the over-budget skip, then the gate; with prepared, its
// result replaces local pattern work.
StreamRuleEngine::Verdict StreamRuleEngine::judge(const StreamRule &rule, RuleLineTexts::Rule &texts,
                                                  const LineContext &line, const RuleText::RuleMatch *prepared)
{
    using What = Verdict::What;
    constexpr auto matched = RuleText::RuleMatch::Result::matched;
    if (!inScope(rule, line.serviceId))
        return {What::skipped, &m_lineTexts.scopeMismatch(), {}};
    if (rule.trigger.type == Trigger::absence) {
        // Silence clocks reset on any matching line, never fire here, and
        // ignore the rate gate.
        const bool watched = prepared ? prepared->result == matched
                                      : texts.absenceWatched.isEmpty() || line.lowercased.contains(texts.absenceWatched);
        return {watched ? What::seen : What::nothing, nullptr, {}};
    }
    // Skipped, without a word, from the line that exceeded its budget until
    // its pattern is edited.
    if (rule.trigger.type == Trigger::logRegex && m_overBudget.value(rule.id) == rule.trigger.pattern)
        return {};
    // neverRan comes from the rule's texts and is passed through to the gate.
    if (!line.simulated && !m_gate.canExecute(rule, line.now, texts.neverRan))
        return {What::skipped, &m_lineTexts.cooldownRateLimit(), {}};

    switch (rule.trigger.type) {
    case Trigger::logContains:
        if (prepared ? prepared->result == matched : RuleText::containsText(line.lowercased, texts.loweredPattern))
            return {What::act, nullptr, {}};
        return {What::skipped, &texts.noMatch, {}};
    case Trigger::logRegex: {
        // Kept with the rule's texts, which are made again when the pattern changes.
        if (!prepared && !texts.expression)
            texts.expression = RuleText::budgetedExpression(rule.trigger.pattern);
        RuleText::RuleMatch match = prepared ? *prepared : RuleText::matchWithinBudget(*texts.expression, line.line);
        // An over-budget result is not noMatch, so it returns as act and evaluateRuleOnLine
        // records the budget failure.
        if (match.result == RuleText::RuleMatch::Result::noMatch) {
            forgetOverBudget(rule.id);
            return {What::skipped, &texts.noMatch, {}};
        }
        return {What::act, nullptr, std::move(match)};
    }
    case Trigger::logLevel:
        // The rule's lower-cased pattern is compared with the detected level's text.
        if (textOf(line.level) == texts.loweredPattern)
            return {What::act, nullptr, {}};
        return {What::skipped, &m_lineTexts.levelDetected(texts, line.level), {}};
    case Trigger::frequency:
        // Frequency rules count only error-level lines.
        if (line.level == LogLevel::error)
            return {What::act, nullptr, {}};
        return {What::skipped, &m_lineTexts.notErrorLevel(line.level), {}};
    case Trigger::healthCheckFailed:
    case Trigger::processExited:
    case Trigger::absence:
        break;
    }
    // Health-check and exit rules land here after passing scope and gate, and are logged as not
    // log-driven.
    return {What::skipped, &texts.notLogDriven, {}};
}

void StreamRuleEngine::evaluateRuleOnLine(const StreamRule &rule, RuleLineTexts::Rule &texts, const LineContext &line,
                                          const RuleText::RuleMatch *prepared)
{
    using What = Verdict::What;
    auto skip = [&](const ConsoleText &detail) {
        m_activity.append(Kind::ruleSkipped, &texts.ruleName, line.service, detail, line.now);
    };
    // Only an act verdict gets past the switch; the rest are logged and end here.
    const Verdict verdict = judge(rule, texts, line, prepared);
    switch (verdict.what) {
    case What::nothing:
        return;
    case What::skipped:
        return skip(*verdict.detail);
    case What::seen:
        m_absence.lineSeen(rule.id, line.now);
        m_activity.append(Kind::info, &texts.ruleName, line.service, m_lineTexts.absenceLastSeenReset(), line.now);
        return;
    case What::act:
        break;
    }

    bool matched = true;
    QString detail;
    QStringList captures;
    const QString &pattern = rule.trigger.pattern;
    switch (rule.trigger.type) {
    case Trigger::logContains:
        detail = m_texts.text("engineMatch.contains", {pattern});
        break;
    case Trigger::logRegex:
        // Stored with the failing pattern, so judge silences this rule on later lines until the
        // pattern changes; the counter bump makes cached quiet plans stale.
        if (verdict.match.result == RuleText::RuleMatch::Result::overBudget) {
            m_overBudget.insert(rule.id, pattern);
            ++m_overBudgetChanges;
            return skip(ConsoleText(m_texts.text("engineMatch.regexBudgetExceeded", {integer(RuleText::matchStepBudget)})));
        }
        // A successful match clears any earlier over-budget entry for this rule.
        forgetOverBudget(rule.id);
        captures = verdict.match.captures;
        detail = m_texts.text("engineMatch.regexMatched", {RuleText::captureListText(captures)});
        break;
    case Trigger::logLevel:
        detail = m_lineTexts.levelDetected(texts, line.level).text;
        break;
    case Trigger::frequency:
        // A pattern that does not parse has no window to prune its hits by:
        // it counts none.
        if (RuleText::parseFrequencyPattern(pattern))
            m_frequency.recordHit(rule.id, line.now);
        // Checked even when no hit was recorded, so an unparsable pattern is judged on hits it
        // already has.
        matched = m_frequency.thresholdReached(rule, line.now);
        detail = m_texts.text(matched ? "engineMatch.frequencyReached" : "engineMatch.frequencyUnderThreshold",
                              {integer(m_frequency.hitCount(rule.id)), pattern});
        break;
    case Trigger::healthCheckFailed:
    case Trigger::processExited:
    case Trigger::absence:
        return; // judged above: never acted on
    }
    // A frequency rule under its threshold is logged as a skip showing the current count.
    if (!matched)
        return skip(ConsoleText(detail));
    m_activity.append(Kind::ruleMatched, rule.name, line.serviceName, detail);
    // Recorded only after the matched entry and only for real lines, so later lines in the same
    // burst meet the updated gate.
    if (!line.simulated)
        m_gate.recordExecution(rule, line.now);
    if (rule.trigger.type == Trigger::frequency)
        m_frequency.useUp(rule.id);
    // The raw line is the trigger text; captures are non-empty only for regex rules.
    executeActions(rule, line.serviceId, line.line, captures, line.dryRun);
}

// Logs the reason for each refusal; unlike judge, it takes no neverRan flag and has no prepared
// path.
bool StreamRuleEngine::admits(const StreamRule &rule, const QUuid &serviceId,
                              const std::optional<QString> &serviceName, bool simulated, const QDateTime &now)
{
    if (!inScope(rule, serviceId)) {
        m_activity.append(Kind::ruleSkipped, rule.name, serviceName, m_texts.text("engineActivity.scopeMismatch"));
        return false;
    }
    if (!simulated && !m_gate.canExecute(rule, now)) {
        m_activity.append(Kind::ruleSkipped, rule.name, serviceName, m_texts.text("engineActivity.cooldownRateLimit"));
        return false;
    }
    return true;
}

void StreamRuleEngine::evaluateHealthCheckFailure(const QUuid &serviceId, qint64 consecutiveFailures, bool simulated,
                                                  bool dryRun)
{
    const StreamRuleActivityLog::Batch batch(m_activity);
    m_texts.refresh();
    const std::optional<QString> serviceName = nameOf(m_state->config().services().find(serviceId));
    m_activity.append(Kind::eventReceived, std::nullopt, serviceName,
                      m_texts.counted("engineActivity.healthCheckFailureEvent", consecutiveFailures));
    // A real failure for a service that has no status, or is stopped or unknown, stops here before
    // any rule is considered.
    if (!simulated) {
        const std::optional<ServiceStatus> status = m_state->runs().serviceStatus(serviceId);
        if (!status || status->runState == ServiceRunState::stopped || status->runState == ServiceRunState::unknown) {
            m_activity.append(Kind::ruleSkipped, std::nullopt, serviceName,
                              m_texts.text("engineActivity.productionGuard"));
            return;
        }
    }
    const QList<StreamRule> rules = enabledRules(m_state->config().streamRules().all(), Trigger::healthCheckFailed);
    log(QStringLiteral("evaluateHealthCheckFailure: %1 healthCheckFailed rule(s) to check").arg(rules.size()));
    const QDateTime now = m_clock();
    for (const StreamRule &rule : rules) {
        if (!admits(rule, serviceId, serviceName, simulated, now))
            continue;
        // Example: a threshold of 3 with 2 consecutive failures is skipped as under threshold; 3
        // or more fires.
        const qint64 threshold = RuleText::healthThreshold(rule.trigger.pattern);
        if (threshold > consecutiveFailures) {
            m_activity.append(Kind::ruleSkipped, rule.name, serviceName,
                              m_texts.counted("engineActivity.failuresUnderThreshold", consecutiveFailures, {integer(threshold)}));
            continue;
        }
        m_activity.append(Kind::ruleMatched, rule.name, serviceName,
                          m_texts.counted("engineActivity.failuresOverThreshold", consecutiveFailures, {integer(threshold)}));
        if (!simulated)
            m_gate.recordExecution(rule, now);
        const QString trigger = m_texts.counted("engineTrigger.healthCheckFailed", consecutiveFailures);
        executeActions(rule, serviceId, trigger, {}, dryRun);
    }
}

void StreamRuleEngine::evaluateProcessExit(const QUuid &serviceId, std::optional<qint32> exitCode, bool simulated,
                                           bool dryRun)
{
    const StreamRuleActivityLog::Batch batch(m_activity);
    m_texts.refresh();
    const std::optional<QString> serviceName = nameOf(m_state->config().services().find(serviceId));
    m_activity.append(Kind::eventReceived, std::nullopt, serviceName,
                      exitCode ? m_texts.text("engineActivity.processExitEvent", {integer(*exitCode)})
                               : m_texts.text("engineActivity.processEndEventUnknown"));
    // The trigger text names the service: in a timeline of all services a
    // row must not read as another service's end.
    const QString named = serviceName.value_or(serviceId.toString(QUuid::WithoutBraces));
    const QString trigger = exitCode ? m_texts.text("engineTrigger.exitCode", {named, integer(*exitCode)})
                                     : m_texts.text("engineTrigger.exitStatusUnknown", {named});
    // Built once and reused for every matching rule.
    const QString matched = exitCode ? m_texts.text("engineActivity.exitCodeMatched", {integer(*exitCode)})
                                     : m_texts.text("engineActivity.exitStatusUnknownMatched");
    const QList<StreamRule> rules = enabledRules(m_state->config().streamRules().all(), Trigger::processExited);
    log(QStringLiteral("evaluateProcessExit: %1 processExited rule(s) to check").arg(rules.size()));
    const QDateTime now = m_clock();
    for (const StreamRule &rule : rules) {
        if (!admits(rule, serviceId, serviceName, simulated, now))
            continue;
        m_activity.append(Kind::ruleMatched, rule.name, serviceName, matched);
        if (!simulated)
            m_gate.recordExecution(rule, now);
        executeActions(rule, serviceId, trigger, {}, dryRun);
    }
}

void StreamRuleEngine::manualTest(const StreamRule &rule, const QUuid &serviceId, bool dryRun)
{
    const StreamRuleActivityLog::Batch batch(m_activity);
    m_texts.refresh();
    const std::optional<QString> serviceName = nameOf(m_state->config().services().find(serviceId));
    // An empty mode text marks a real run in the invocation entry.
    const QString mode = dryRun ? m_texts.text("engineActivity.manualTestDryRun") : QString();
    m_activity.append(Kind::info, rule.name, serviceName, m_texts.text("engineActivity.manualTestInvocation", {mode}));
    executeActions(rule, serviceId, SyntheticEvent::eventText(rule), SyntheticEvent::captures(rule), dryRun);
}

void StreamRuleEngine::startAbsenceMonitoring()
{
    // Each tick only queues a sweep; none runs until the event loop turns.
    m_absenceTimer.start();
    log(QStringLiteral("Absence monitoring started (30s tick)"));
}

void StreamRuleEngine::stopAbsenceMonitoring()
{
    m_absenceTimer.stop();
    log(QStringLiteral("Absence monitoring stopped"));
}

void StreamRuleEngine::setAbsenceTickInterval(std::chrono::milliseconds interval)
{
    // Takes effect on the running timer as well as on a later start.
    m_absenceTimer.setInterval(interval);
}

// After the sweep, frequency and absence state for rules no longer in the list is dropped, so
// deleted rules' state does not build up.
void StreamRuleEngine::runAbsenceSweep(bool simulated, bool dryRun)
{
    const StreamRuleActivityLog::Batch batch(m_activity);
    m_absence.sweep(simulated, dryRun);
    QSet<QUuid> existing;
    for (const StreamRule &rule : m_state->config().streamRules())
        existing.insert(rule.id);
    m_frequency.retainOnly(existing);
    m_absence.retainOnly(existing);
}

void StreamRuleEngine::simulateAbsence(bool backdate, bool dryRun)
{
    const StreamRuleActivityLog::Batch batch(m_activity);
    m_texts.refresh();
    // Backdating comes before the sweep so that it sees the moved times; the sweep here is always
    // simulated and so bypasses the gate.
    if (backdate) {
        m_absence.backdateAll();
        m_activity.append(Kind::info, std::nullopt, std::nullopt, m_texts.text("engineActivity.backdatedAbsence"));
    }
    runAbsenceSweep(true, dryRun);
}

void StreamRuleEngine::executeActions(const StreamRule &rule, const QUuid &serviceId,
                                      const std::optional<QString> &logLine, const QStringList &captures, bool dryRun)
{
    // Every firing path, including the absence callback, reaches the runner through here.
    m_runner.executeActions(rule, serviceId, logLine, captures, dryRun);
}

void StreamRuleEngine::appendActivity(Kind kind, const StreamRule *rule, const ServiceConfig *service,
                                      const QString &detail)
{
    // Either pointer may be null, which leaves that column of the entry empty.
    m_activity.append(kind, rule ? std::optional<QString>(rule->name) : std::nullopt,
                      service ? std::optional<QString>(service->name) : std::nullopt, detail);
}

void StreamRuleEngine::log(const QString &text)
{
    // Engine messages go to the activity console, which evaluateLogLine may buffer until the loop
    // turns.
    m_activity.console(text);
}
