#pragma once

#include "rules/ConsoleText.h"
#include "rules/RuleLinePreparer.h"
#include "rules/RuleLineTexts.h"
#include "rules/RuleText.h"
#include "rules/SplitTemplate.h"
#include "rules/StreamRuleActivity.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QUuid>
#include <QVarLengthArray>

#include <memory>
#include <optional>
#include <vector>

class StreamRuleActivityLog;

// A read's lines that fire no rule. What the rules make of such a line
// follows from its level and its rules' prepared matches alone (its plan),
// the same for every line with those, as long as nothing fires: the steps,
// their texts and their console lines are made once per plan. A run of such
// lines writes its console lines plan by plan, and of its entries makes only
// those the activity log can still list (its last `capacity`). Main thread
// only.
class QuietLines
{
public:
    struct Step {
        StreamRuleActivity::Kind kind;
        const ConsoleText *rule;
        const ConsoleText *detail;
    };
    struct Plan {
        LogLevel level = LogLevel::info;
        QVarLengthArray<RuleText::RuleMatch::Result, 16> results; // rule by rule, as prepared
        // False: a rule may fire on the line, or the line changes what the
        // next one meets; it goes the engine's long way.
        bool quiet = true;
        QVarLengthArray<Step, 16> steps; // after the line's "event received"
        QVarLengthArray<QUuid, 4> seen; // the absence rules whose clocks its lines reset
        QByteArray console; // the rules-to-check note, then each step's line
    };
    // What the plans were made under: the moment of the read, and all the
    // engine's state that a step depends on. Steps point into `texts`.
    struct Basis {
        QDateTime now;
        QUuid serviceId;
        quint64 ruleRevision = 0;
        quint64 serviceRevision = 0;
        quint64 language = 0;
        quint64 gateRuns = 0; // executions the rate gate recorded
        quint64 overBudgetChanges = 0;

        friend bool operator==(const Basis &, const Basis &) = default;
    };
    // A line of more plans than this goes the long way.
    static constexpr qsizetype maxPlans = 8;

    explicit QuietLines(StreamRuleActivityLog *log) : m_log(log) {}

    // Whether the plans made under `basis` are still there; else forgotten.
    bool isFor(const Basis &basis) const { return m_basis == basis; }
    // Plans from now on are made under `basis`, for lines of `service` (null:
    // no name) with `preview` as their entry's detail and `note` as the
    // rules-to-check line; `texts` keeps what the steps point to.
    void begin(const Basis &basis, const std::optional<ConsoleText> &service,
               std::shared_ptr<const SplitTemplate> preview, const ConsoleText &note,
               QList<std::shared_ptr<RuleLineTexts::Rule>> texts);
    const std::optional<ConsoleText> &service() const { return m_service; }

    // The plan of line `index` of `prepared`; `fill(plan, index)` adds its
    // steps the first time a line has its level and matches. Null: too many
    // plans already.
    template <typename Fill>
    const Plan *planOf(const RuleLinePreparer::Prepared &prepared, qsizetype index, Fill fill);

    // Writes the console lines of line `index`, the next of the run.
    void take(const QStringList &lines, const RuleLinePreparer::Prepared &prepared, qsizetype index,
              const Plan &plan);
    // The plans of the run's lines so far.
    const QVarLengthArray<const Plan *, maxPlans> &taken() const { return m_taken; }
    // Makes the entries of the run's last lines that can still be listed,
    // and begins the next run.
    void finish(const QStringList &lines, const RuleLinePreparer::Prepared &prepared);

private:
    const Plan *find(const RuleLinePreparer::Prepared &prepared, qsizetype index) const;
    static bool fits(const Plan &plan, const RuleLinePreparer::Prepared &prepared, qsizetype index);
    void made(Plan &plan);

    StreamRuleActivityLog *m_log;
    std::optional<Basis> m_basis;
    std::optional<ConsoleText> m_service;
    std::shared_ptr<const SplitTemplate> m_preview;
    QByteArray m_note;
    QList<std::shared_ptr<RuleLineTexts::Rule>> m_texts;
    std::vector<Plan> m_plans; // never more than maxPlans: kept in place
    // The plan of line m_lastLine of this run's read (none: -1).
    qsizetype m_lastPlan = 0;
    qsizetype m_lastLine = -1;
    // A line's "event received" console line: its start, made once, then
    // the preview of each line in turn.
    QByteArray m_eventLine;
    qsizetype m_eventStart = 0;
    // The run so far.
    qsizetype m_last = -1;
    qsizetype m_entries = 0;
    QVarLengthArray<const Plan *, maxPlans> m_taken;
};

template <typename Fill>
const QuietLines::Plan *QuietLines::planOf(const RuleLinePreparer::Prepared &prepared, qsizetype index, Fill fill)
{
    const qsizetype before = m_lastLine;
    m_lastLine = index;
    // Most lines are like the one before, which the reading thread noted.
    if (before >= 0 && before == index - 1 && prepared.lines.at(index).likeLineBefore)
        return &m_plans[size_t(m_lastPlan)];
    for (qsizetype i = 0; i < qsizetype(m_plans.size()); ++i) {
        if (fits(m_plans[size_t(i)], prepared, index)) {
            m_lastPlan = i;
            return &m_plans[size_t(i)];
        }
    }
    if (qsizetype(m_plans.size()) == maxPlans) {
        m_lastLine = -1;
        return nullptr;
    }
    Plan &plan = m_plans.emplace_back();
    plan.level = prepared.lines.at(index).level;
    for (qsizetype rule = 0; rule < prepared.ruleCount; ++rule)
        plan.results.append(prepared.match(index, rule).result);
    fill(plan, index);
    made(plan);
    m_lastPlan = qsizetype(m_plans.size()) - 1;
    return &plan;
}
