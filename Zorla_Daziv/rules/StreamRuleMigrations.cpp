/*
 * Applies the one-time changes to the stored rule list. Each change is guarded by its own flag in
 * the settings. once() runs a fix only while its flag is unset and sets the flag afterwards,
 * whether or not any rule changed. migrate() runs the three fixes in a fixed order and then seeds
 * the missing defaults. When the defaults were made just now, it only sets every flag and returns
 * the list as given.
 */
#include "rules/StreamRuleMigrations.h"

#include "platform/AppSettings.h"
#include "platform/Diagnostics.h"

#include <QSet>

namespace StreamRuleMigrations {

namespace {

// Compared as exact text, so a rule whose pattern differs by even one character is not patched.
const QString brokenSlowResponsePattern = QStringLiteral("(\\d{4,})ms");
// Needs an HTTP method, a path, a three-digit status and an optional "in" before the duration. For
// "GET /api 200 in 1234ms", group 1 captures "1234".
const QString slowResponsePattern =
    QStringLiteral("(?:GET|POST|PUT|DELETE|PATCH|HEAD|OPTIONS)\\s+\\S+\\s+\\d{3}(?:\\s+in)?\\s+(\\d{4,})ms");
const QString portInUsePattern = QStringLiteral("EADDRINUSE");

void print(const QString &message)
{
    Diagnostics::console(u"StreamRules", message);
}

// A rule is recognised by trigger kind and exact pattern only, so a renamed rule still counts and
// one with an edited pattern does not.
bool isPortInUseRule(const StreamRule &rule)
{
    return rule.trigger.type == StreamTrigger::TriggerType::logContains && rule.trigger.pattern == portInUsePattern;
}

void patchSlowResponsePattern(QList<StreamRule> &rules)
{
    for (StreamRule &rule : rules) {
        if (rule.trigger.type == StreamTrigger::TriggerType::logRegex && rule.trigger.pattern == brokenSlowResponsePattern) {
            rule.trigger.pattern = slowResponsePattern;
            print(QStringLiteral("Patched broken regex on rule: ") + rule.name);
        }
    }
}

// A console line is printed only for a rule this call actually switched off; rules that were
// already off are left silent.
void disablePortInUseRules(QList<StreamRule> &rules)
{
    for (StreamRule &rule : rules) {
        if (isPortInUseRule(rule) && rule.enabled) {
            rule.enabled = false;
            print(QStringLiteral("Force-disabled destructive rule: ") + rule.name
                  + QStringLiteral(" (one-time migration — re-enable manually if desired)"));
        }
    }
}

// Works on a copy and writes it back only when it differs, so an unchanged rule prints nothing.
// Every recognised rule comes out enabled, even if no action was replaced. On a first run the
// disable fix runs just before this one, so the net result is enabled.
void upgradePortInUseRules(QList<StreamRule> &rules)
{
    for (StreamRule &rule : rules) {
        if (!isPortInUseRule(rule))
            continue;
        StreamRule fixed = rule;
        for (StreamAction &action : fixed.actions) {
            const std::optional<QString> &command = action.config.command;
            if (action.type == StreamAction::ActionType::runCommand && command
                && command->contains(QLatin1String("lsof")) && command->contains(QLatin1String("kill"))) {
                // The action keeps its id but gets an empty config, so the old command text is
                // dropped.
                action = StreamAction{action.id, StreamAction::ActionType::killPort, StreamAction::ActionConfig{}};
            }
        }
        fixed.experimentalNote.reset();
        fixed.enabled = true;
        if (fixed != rule) {
            rule = fixed;
            print(QStringLiteral("Upgraded '") + rule.name + QStringLiteral("' to use native killPort action; re-enabled"));
        }
    }
}

// Runs a fix unless its flag says it ran, then sets the flag.
template <typename Fix>
void once(const Preference<bool> &flag, QList<StreamRule> &rules, Fix fix)
{
    // Because the flag is set even when nothing matched, a rule stored later with the old pattern
    // is never touched.
    if (AppSettings::value(flag))
        return;
    fix(rules);
    AppSettings::setValue(flag, true);
}

} // namespace

// Defaults are matched by name only, so a stored rule with a default's name blocks that default
// whatever its content. Once the flag is set, the input is returned as it is.
QList<StreamRule> seedDefaultRules(const QList<StreamRule> &rules)
{
    if (AppSettings::value(Preferences::defaultStreamRulesSeeded))
        return rules;
    QSet<QString> names;
    for (const StreamRule &rule : rules)
        names.insert(rule.name);
    QList<StreamRule> result = rules;
    for (const StreamRule &rule : StreamRule::defaultRules()) {
        if (names.contains(rule.name))
            continue;
        result.append(rule);
        print(QStringLiteral("Seeded default rule: ") + rule.name);
    }
    // Set after seeding, so a default that is later deleted is not seeded again.
    AppSettings::setValue(Preferences::defaultStreamRulesSeeded, true);
    return result;
}

QList<StreamRule> applyFixes(const QList<StreamRule> &rules)
{
    QList<StreamRule> result = rules;
    once(Preferences::streamRulesFixSlowResponse, result, patchSlowResponsePattern);
    once(Preferences::streamRulesFixPortInUseDisabled, result, disablePortInUseRules);
    once(Preferences::streamRulesFixKillPort, result, upgradePortInUseRules);
    return result;
}

QList<StreamRule> migrate(const QList<StreamRule> &rules, bool defaultsMadeNow)
{
    if (defaultsMadeNow) {
        // All four flags, fixes included: fresh defaults are current and must never be fixed
        // later.
        for (const Preference<bool> *flag : {&Preferences::defaultStreamRulesSeeded, &Preferences::streamRulesFixSlowResponse,
                                             &Preferences::streamRulesFixPortInUseDisabled, &Preferences::streamRulesFixKillPort})
            AppSettings::setValue(*flag, true);
        return rules;
    }
    // The fixes run first so that the defaults appended here are never passed through them.
    return seedDefaultRules(applyFixes(rules));
}

} // namespace StreamRuleMigrations
