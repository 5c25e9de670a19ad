#pragma once

#include <QHash>
#include <QRegularExpression>
#include <QString>

#include <optional>

struct AttachedProcess;
struct ProcessFilterRule;

// Decides whether a process passes a process filter rule, by the rule's type:
// pathContains ignores case, regex is case-insensitive and unanchored with
// Unicode properties (an expression that does not compile matches nothing),
// derivedData looks for "DerivedData" with exact case and ignores the
// pattern. Only the command line is looked at; an empty pattern matches every
// command.
//
// Each regular expression is compiled once per matcher and kept, so a list
// of a thousand processes costs one compilation per rule. A matcher is not
// shared between threads: the picker has its own, a test's scan makes one.
class ProcessFilterMatcher
{
public:
    // Why a regex rule's expression does not compile: the compiler's reason
    // and where, in characters from the start (0 before the first; the
    // pattern's length at its end). None for an expression that compiles
    // and for the other types.
    struct PatternError {
        QString reason;
        qsizetype character = 0;
        bool atEnd = false;
    };
    static std::optional<PatternError> patternError(const ProcessFilterRule &rule);

    bool matches(const QString &command, const ProcessFilterRule &rule);
    bool matches(const AttachedProcess &process, const ProcessFilterRule &rule);

private:
    const QRegularExpression &expression(const QString &pattern);

    QHash<QString, QRegularExpression> m_expressions;
};

// One match with a matcher of its own (no cache kept).
bool processMatchesFilter(const AttachedProcess &process, const ProcessFilterRule &rule);
