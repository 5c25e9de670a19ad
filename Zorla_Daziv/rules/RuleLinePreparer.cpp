#include "rules/RuleLinePreparer.h"

#include "platform/Diagnostics.h"
#include "platform/Graphemes.h"

#include <QMutexLocker>

#include <algorithm>

using Trigger = StreamTrigger::TriggerType;

namespace {

bool sameResults(const RuleText::RuleMatch *one, const RuleText::RuleMatch *other, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i) {
        if (one[i].result != other[i].result)
            return false;
    }
    return true;
}

} // namespace

void RuleLinePreparer::publish(const QList<StreamRule> &rules, quint64 revision)
{
    auto made = std::make_shared<Rules>();
    made->revision = revision;
    made->rules = rules;
    for (const StreamRule &rule : rules) {
        made->loweredPatterns.append(rule.trigger.type == Trigger::absence
                                         ? RuleText::absenceText(rule.trigger.pattern).toLower()
                                         : rule.trigger.pattern.toLower());
        std::optional<QRegularExpression> expression;
        if (rule.enabled && rule.trigger.type == Trigger::logRegex) {
            expression = RuleText::budgetedExpression(rule.trigger.pattern);
            expression->optimize();
        }
        made->expressions.append(std::move(expression));
    }
    QMutexLocker locker(&m_lock);
    m_rules = std::move(made);
}

RuleLinePreparer::Prepared RuleLinePreparer::prepare(const QStringList &lines) const
{
    std::shared_ptr<const Rules> rules;
    {
        QMutexLocker locker(&m_lock);
        rules = m_rules;
    }
    Prepared prepared;
    if (!rules)
        return prepared;
    prepared.revision = rules->revision;
    prepared.ruleCount = rules->rules.size();
    prepared.lines.reserve(lines.size());
    prepared.matches.resize(lines.size() * prepared.ruleCount);
    qsizetype previewBytes = 0;
    for (const QString &line : lines)
        previewBytes += std::min(line.size(), previewCharacters); // most are plain ASCII
    prepared.previews.reserve(previewBytes);
    constexpr auto matched = RuleText::RuleMatch::Result::matched;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString lowered = RuleText::lowered(lines.at(i));
        for (qsizetype r = 0; r < prepared.ruleCount; ++r) {
            const StreamRule &rule = rules->rules.at(r);
            if (!rule.enabled)
                continue;
            RuleText::RuleMatch &match = prepared.matches[i * prepared.ruleCount + r];
            const QString &pattern = rules->loweredPatterns.at(r);
            switch (rule.trigger.type) {
            case Trigger::logContains:
                if (RuleText::containsText(lowered, pattern))
                    match.result = matched;
                break;
            case Trigger::logRegex:
                match = RuleText::matchWithinBudget(*rules->expressions.at(r), lines.at(i));
                break;
            case Trigger::absence:
                if (pattern.isEmpty() || lowered.contains(pattern))
                    match.result = matched;
                break;
            default:
                break;
            }
        }
        Line line;
        line.level = RuleText::detectLogLevel(lowered);
        line.likeLineBefore = i > 0 && line.level == prepared.lines.at(i - 1).level
            && sameResults(prepared.matches.constData() + (i - 1) * prepared.ruleCount,
                           prepared.matches.constData() + i * prepared.ruleCount, prepared.ruleCount);
        line.previewLength = Graphemes::prefixLength(lines.at(i), previewCharacters);
        Diagnostics::appendConsoleBytes(prepared.previews, QStringView(lines.at(i)).first(line.previewLength));
        line.previewEnd = prepared.previews.size();
        prepared.lines.append(line);
    }
    return prepared;
}
