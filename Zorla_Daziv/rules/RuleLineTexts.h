#pragma once

#include "rules/ConsoleText.h"
#include "rules/EngineTexts.h"
#include "rules/RuleRateGate.h"
#include "rules/SplitTemplate.h"
#include "state/LogEntry.h"
#include "state/StreamRule.h"

#include <QHash>
#include <QRegularExpression>
#include <QUuid>

#include <array>
#include <memory>
#include <optional>

// The texts the engine writes for the rules on every log line, each made
// once with its console form: most lines match no rule, and each rule then
// writes the same step again and again. A rule's texts are made again when
// its name, trigger or pattern changed, all of them when the language did.
// Main thread only.
class RuleLineTexts
{
public:
    struct Rule {
        // What they were made from.
        QString name;
        StreamTrigger trigger;

        ConsoleText ruleName;
        QString loweredPattern;
        QString absenceWatched; // lower-cased; empty: any line
        ConsoleText noMatch;    // contains and regex rules
        ConsoleText notLogDriven;
        std::array<std::optional<ConsoleText>, 3> levelDetected; // by the line's level
        // A regex rule's, with its step budget; made when first matched.
        std::optional<QRegularExpression> expression;
        // Kept with the texts, which live as long as the rule's id does.
        RuleRateGate::NeverRan neverRan;
    };

    explicit RuleLineTexts(EngineTexts *texts) : m_texts(texts) {}

    // Shared: the caller keeps the texts while the rules change under it.
    std::shared_ptr<Rule> rule(const StreamRule &rule);
    // The texts of every rule of the list, index for index; looked up again
    // only when the list's revision (or the language) changed.
    QList<std::shared_ptr<Rule>> rules(const QList<StreamRule> &rules, quint64 revision);
    // "engineMatch.levelDetected" for a level rule and the line's level.
    const ConsoleText &levelDetected(Rule &rule, LogLevel level);
    const ConsoleText &scopeMismatch() { return fixed(m_scopeMismatch, "engineActivity.scopeMismatch"); }
    const ConsoleText &cooldownRateLimit() { return fixed(m_cooldownRateLimit, "engineActivity.cooldownRateLimit"); }
    const ConsoleText &absenceLastSeenReset()
    {
        return fixed(m_absenceLastSeenReset, "engineActivity.absenceLastSeenReset");
    }
    const ConsoleText &notErrorLevel(LogLevel level);
    // The last service name asked for is kept.
    const ConsoleText &serviceName(const QString &name);
    // "engineActivity.logLinePreview", to be filled with each line's start.
    const std::shared_ptr<const SplitTemplate> &linePreview();
    // "evaluateLogLine: <n> enabled rule(s) to check"
    const ConsoleText &rulesToCheck(qsizetype enabled);

private:
    // Forgets what an earlier language made.
    void follow();
    const ConsoleText &fixed(std::optional<ConsoleText> &slot, const char *key);

    EngineTexts *m_texts;
    quint64 m_generation = 0;
    QHash<QUuid, std::shared_ptr<Rule>> m_rules;
    std::optional<quint64> m_listRevision;
    QList<std::shared_ptr<Rule>> m_list;
    std::optional<ConsoleText> m_scopeMismatch, m_cooldownRateLimit, m_absenceLastSeenReset;
    std::array<std::optional<ConsoleText>, 3> m_notErrorLevel;
    std::shared_ptr<const SplitTemplate> m_linePreview;
    ConsoleText m_serviceName;
    std::optional<std::pair<qsizetype, ConsoleText>> m_rulesToCheck;
};
