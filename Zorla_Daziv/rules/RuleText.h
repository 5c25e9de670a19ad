#pragma once

#include "state/LogEntry.h"
#include "state/PreparedRuleLines.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

// The text tests the rule engine applies to lines and patterns.
namespace RuleText {

// Substring test where an empty needle is contained in nothing (unlike
// QString::contains, for which "" is everywhere).
bool containsText(QStringView haystack, QStringView needle);

// QString::toLower(), quicker for the plain ASCII most log lines are.
QString lowered(const QString &text);
// The same for one line after another: the text itself when nothing
// changes, else `room` filled with it, whose memory serves the next line.
const QString &lowered(const QString &text, QString &room);

// The engine's level words: "error", "[err]" or "fatal" → error, else "warn"
// → warn, else info; on the lower-cased line.
LogLevel detectLogLevel(const QString &lowercasedLine);

// Both levels a line has by its words, read off its lower-cased form in one
// look: the engine's (detectLogLevel) and the store's (LogEntry::levelByWords
// on the line itself: "error", else "warn"; lower-casing makes no letter of
// either word and takes none away).
struct LineLevels {
    LogLevel engine = LogLevel::info;
    LogLevel stored = LogLevel::info;
};
LineLevels detectLogLevels(const QString &lowercasedLine);

// A level in the user's words ("Warning" for warn).
QString levelName(LogLevel level);
// A level rule's pattern in the user's words when it names a level
// ("error" or "ERROR": "Error"), else as written.
QString levelPatternName(const QString &pattern);

// A whole base-10 integer: optional "+" or "-", then digits only; nothing on
// anything else or on overflow.
std::optional<qint64> parseInteger(QStringView text);

// The failure count a health rule waits for: its pattern, 3 when that is not
// an integer.
qint64 healthThreshold(const QString &pattern);

// "count:seconds"; nothing unless there are exactly two integer parts.
struct FrequencyPattern {
    qint64 count = 0;
    qint64 seconds = 0;
};
std::optional<FrequencyPattern> parseFrequencyPattern(const QString &pattern);

// "text:minutes": the text before the first ":", the minutes after the last
// (5 when empty or not a number). Without ":" the whole pattern is both.
QString absenceText(const QString &pattern);
qint64 absenceMinutes(const QString &pattern);
QString absenceMinutesText(const QString &pattern);

// The options every rule expression is compiled with.
QRegularExpression ruleExpression(const QString &pattern);

// The most backtracking steps one match of a rule's expression may take. A
// pattern that needs more on a line (nested repeats such as "(a+)+$") would
// hold the program for seconds; the regex library stops it at the budget.
constexpr int matchStepBudget = 100000;
// ruleExpression with the step budget set inside the pattern, for matching
// lines (error positions of the user's own pattern come from ruleExpression).
QRegularExpression budgetedExpression(const QString &pattern);

using RuleMatch = RuleLineMatch;
// An invalid expression matches nothing.
RuleMatch matchWithinBudget(const QRegularExpression &expression, const QString &line);
// ["a", "b\"c"]: each capture quoted, with backslash escapes.
QString captureListText(const QStringList &captures);

} // namespace RuleText
