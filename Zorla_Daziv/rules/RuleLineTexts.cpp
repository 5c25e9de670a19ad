/*
 * Caches the console texts the engine writes for rules, so that each is made once per language.
 * Each accessor except levelDetected and serviceName first calls follow(), which drops everything
 * made from an earlier language generation. rule() caches by rule id and rebuilds an entry when
 * the name or trigger differs. rules() reuses the whole list while the revision and length match.
 * serviceName and rulesToCheck each keep only the last value asked for.
 */
#include "rules/RuleLineTexts.h"

#include "rules/RuleText.h"
#include "rules/TriggerHandling.h"

namespace {

using Trigger = StreamTrigger::TriggerType;

// Rules come and go with the user's edits; the table never grows past this.
constexpr qsizetype maxRules = 1024;

} // namespace

// serviceName and rulesToCheck are left alone: neither is taken from the language texts.
void RuleLineTexts::follow()
{
    if (m_generation == m_texts->generation())
        return;
    m_generation = m_texts->generation();
    m_rules.clear();
    m_listRevision.reset();
    m_list.clear();
    m_scopeMismatch.reset();
    m_cooldownRateLimit.reset();
    m_absenceLastSeenReset.reset();
    m_notErrorLevel = {};
    m_linePreview.reset();
}

const ConsoleText &RuleLineTexts::fixed(std::optional<ConsoleText> &slot, const char *key)
{
    follow();
    // Filled on first use; follow() resets the slot when the language changes.
    if (!slot)
        slot.emplace(m_texts->text(key));
    return *slot;
}

std::shared_ptr<RuleLineTexts::Rule> RuleLineTexts::rule(const StreamRule &rule)
{
    follow();
    auto it = m_rules.find(rule.id);
    // A rule whose name or trigger changed gets a new entry, and with it a new regex slot and
    // NeverRan.
    if (it != m_rules.end() && (*it)->name == rule.name && (*it)->trigger == rule.trigger)
        return *it;
    // Only a new id can grow the table. At the cap, the table is cleared instead of evicting one
    // entry; callers still holding entries keep them.
    if (it == m_rules.end() && m_rules.size() >= maxRules)
        m_rules.clear();
    auto texts = std::make_shared<Rule>();
    Rule &made = *texts;
    made.name = rule.name;
    made.trigger = rule.trigger;
    made.ruleName = ConsoleText(rule.name);
    made.loweredPattern = rule.trigger.pattern.toLower();
    const TriggerHandling &handling = TriggerHandling::of(rule.trigger.type);
    if (handling.noMatchKey)
        made.noMatch = ConsoleText(m_texts->text(handling.noMatchKey));
    if (!handling.logDriven)
        // The trigger by the name the editor gives it, not its stored one.
        made.notLogDriven = ConsoleText(m_texts->text("engineActivity.triggerNotLogDriven", {m_texts->text(streamTriggerKinds[std::size_t(rule.trigger.type)].labelKey)}));
    if (rule.trigger.type == Trigger::absence)
        made.absenceWatched = RuleText::absenceText(rule.trigger.pattern).toLower();
    m_rules.insert(rule.id, texts);
    return texts;
}

QList<std::shared_ptr<RuleLineTexts::Rule>> RuleLineTexts::rules(const QList<StreamRule> &rules, quint64 revision)
{
    follow();
    // The length is checked too, so a list of another size under the same revision is looked up
    // again.
    if (m_listRevision == revision && m_list.size() == rules.size())
        return m_list;
    QList<std::shared_ptr<Rule>> made;
    made.reserve(rules.size());
    for (const StreamRule &each : rules)
        made.append(rule(each));
    m_list = made;
    m_listRevision = revision;
    return made;
}

const ConsoleText &RuleLineTexts::levelDetected(Rule &rule, LogLevel level)
{
    // The slot lives in the rule's entry, so it is rebuilt along with that entry.
    std::optional<ConsoleText> &slot = rule.levelDetected[size_t(level)];
    if (!slot)
        slot.emplace(m_texts->text("engineMatch.levelDetected",
                                   {RuleText::levelName(level), RuleText::levelPatternName(rule.loweredPattern)}));
    return *slot;
}

const ConsoleText &RuleLineTexts::notErrorLevel(LogLevel level)
{
    follow();
    std::optional<ConsoleText> &slot = m_notErrorLevel[size_t(level)];
    if (!slot)
        slot.emplace(m_texts->text("engineMatch.notErrorLevel", {RuleText::levelName(level)}));
    return *slot;
}

const std::shared_ptr<const SplitTemplate> &RuleLineTexts::linePreview()
{
    follow();
    if (!m_linePreview)
        m_linePreview = std::make_shared<const SplitTemplate>(m_texts->text("engineActivity.logLinePreview"),
                                                              m_texts->direction());
    return m_linePreview;
}

const ConsoleText &RuleLineTexts::serviceName(const QString &name)
{
    // QString's == treats null and empty as equal, so null-ness is compared on its own.
    if (m_serviceName.text != name || m_serviceName.text.isNull() != name.isNull())
        m_serviceName = ConsoleText(name);
    return m_serviceName;
}

const ConsoleText &RuleLineTexts::rulesToCheck(qsizetype enabled)
{
    // Rebuilt only when the count changes; for example, 4 gives "evaluateLogLine: 4 enabled
    // rule(s) to check".
    if (!m_rulesToCheck || m_rulesToCheck->first != enabled)
        m_rulesToCheck.emplace(enabled, ConsoleText(QStringLiteral("evaluateLogLine: %1 enabled rule(s) to check").arg(enabled)));
    return m_rulesToCheck->second;
}
