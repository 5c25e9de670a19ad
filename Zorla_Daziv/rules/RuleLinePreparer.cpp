/*
 * Turns batches of log lines into the rule facts that need no engine state, off the main thread.
 * publish() builds a complete, immutable snapshot of the rules and swaps it in under the lock.
 * prepare() copies that pointer under the lock and then works without it, so a publish during a
 * batch leaves the batch on its old revision. Per-rule results are stored in one flat array and
 * the console bytes of all previews in one shared buffer. Before the first publish, prepare()
 * returns an empty result.
 */
#include "rules/RuleLinePreparer.h"

#include "l10n/ReadingDirection.h"
#include "platform/Diagnostics.h"
#include "platform/Graphemes.h"
#include "rules/RuleText.h"

#include <QMutexLocker>

#include <algorithm>

namespace {

// Only the result kinds are compared, so two lines that match with different captures still count
// as alike.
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
    // Built before the lock is taken, which then guards only the pointer swap; a prepare() holding
    // the old snapshot keeps it alive.
    auto made = std::make_shared<Rules>();
    made->revision = revision;
    made->rules = rules;
    for (const StreamRule &rule : rules) {
        // Disabled rules and kinds that do not match ahead get a null matcher and an empty
        // pattern, so every list stays index for index with the rules.
        const TriggerHandling::AheadMatch *matcher =
            rule.enabled ? TriggerHandling::of(rule.trigger.type).matchedAhead : nullptr;
        made->matchers.append(matcher);
        made->patterns.append(matcher ? matcher->prepare(rule.trigger.pattern) : TriggerHandling::AheadPattern());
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
    // Nothing published yet: no lines, no matches.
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
    QString room; // of each line lower-cased, for the next one
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The result may be the line itself or `room`, so it is only valid until the next call
        // reuses `room`.
        const QString &lowered = RuleText::lowered(lines.at(i), room);
        for (qsizetype r = 0; r < prepared.ruleCount; ++r) {
            if (const TriggerHandling::AheadMatch *matcher = rules->matchers.at(r))
                prepared.matches[i * prepared.ruleCount + r] =
                    matcher->match(rules->patterns.at(r), lines.at(i), lowered);
        }
        Line line;
        const RuleText::LineLevels levels = RuleText::detectLogLevels(lowered);
        line.level = levels.engine;
        line.storedLevel = levels.stored;
        // The first line is never alike. With no rules, sameResults is true and only the levels
        // are compared.
        line.likeLineBefore = i > 0 && line.level == prepared.lines.at(i - 1).level
            && sameResults(prepared.matches.constData() + (i - 1) * prepared.ruleCount,
                           prepared.matches.constData() + i * prepared.ruleCount, prepared.ruleCount);
        line.previewLength = Graphemes::prefixLength(lines.at(i), previewCharacters);
        const QStringView preview = QStringView(lines.at(i)).first(line.previewLength);
        Diagnostics::appendConsoleBytes(prepared.previews, preview);
        line.previewWithoutRightToLeft = ReadingDirection::withoutRightToLeft(preview);
        // Previews are appended one after another, so a line's bytes run from the previous line's
        // previewEnd (0 for the first) to its own.
        line.previewEnd = prepared.previews.size();
        prepared.lines.append(line);
    }
    return prepared;
}
