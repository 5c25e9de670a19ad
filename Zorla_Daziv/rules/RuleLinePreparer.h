#pragma once

#include "rules/RuleText.h"
#include "state/StreamRule.h"

#include <QList>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>

#include <memory>
#include <optional>

// What the rules make of log lines that needs none of their state: each
// line's level words, preview (its length and console bytes) and whether it
// is like the line before, and each enabled "contains", expression and
// absence rule's match (the last: whether the line is one it watches for).
// Worked out on the thread that read the lines, against the rules as last
// published, so that the engine, on the main thread, only keeps its clocks
// and acts; it uses what was prepared while its rules are still the ones
// published (the same revision), and matches anew otherwise.
class RuleLinePreparer
{
public:
    // Nothing here is made anew for each line: what the reading thread
    // allocates, the main thread would free, and that costs both more than
    // the work it saves.
    struct Line {
        LogLevel level = LogLevel::info; // by the engine's level words
        // The same level and every rule's match result as the line before.
        bool likeLineBefore = false;
        qsizetype previewLength = 0; // code units of its activity entry's preview
        qsizetype previewEnd = 0; // of its preview's console bytes in `previews`
    };
    struct Prepared {
        quint64 revision = 0; // of the rules' list matched against
        qsizetype ruleCount = 0;
        QList<Line> lines;
        // Line by line, each rule in list order; noMatch for a rule whose
        // trigger is not matched here.
        QList<RuleText::RuleMatch> matches;
        // Each line's preview in its console form (Diagnostics::
        // appendConsoleBytes), one after the other: one buffer for the read.
        QByteArray previews;

        const RuleText::RuleMatch &match(qsizetype line, qsizetype rule) const
        {
            return matches.at(line * ruleCount + rule);
        }
        QByteArrayView previewBytes(qsizetype line) const
        {
            const qsizetype start = line == 0 ? 0 : lines.at(line - 1).previewEnd;
            return QByteArrayView(previews).sliced(start, lines.at(line).previewEnd - start);
        }
    };

    static constexpr qsizetype previewCharacters = 120;

    // Main thread: the rules lines are matched against from now on.
    void publish(const QList<StreamRule> &rules, quint64 revision);
    // Any thread.
    Prepared prepare(const QStringList &lines) const;

private:
    struct Rules {
        quint64 revision = 0;
        QList<StreamRule> rules;
        QStringList loweredPatterns; // an absence rule's: the text it watches for
        // Compiled where they are published: matching then changes nothing
        // in them, on whatever thread.
        QList<std::optional<QRegularExpression>> expressions;
    };

    mutable QMutex m_lock;
    std::shared_ptr<const Rules> m_rules; // guarded by m_lock
};
