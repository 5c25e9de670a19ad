#pragma once

#include "state/LogEntry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>

#include <functional>

// One rule's match of one line.
struct RuleLineMatch {
    enum class Result { matched, noMatch, overBudget };
    Result result = Result::noMatch;
    QStringList captures; // groups 1…n, leaving out groups that took no part
};

// What the stream rules work out of the lines of one read ahead, on their
// way from the thread that read them, against the rules as last published: the rules
// (rules/RuleLinePreparer) make it, the runtime carries it beside the lines
// to the main thread, and the engine uses it there while its rules are
// still the ones it was made against. Nothing here is made anew for each
// line: what the preparing thread allocates, the main thread would free, and
// that costs both more than the work it saves.
struct PreparedRuleLines {
    struct Line {
        LogLevel level = LogLevel::info; // by the engine's level words
        // By the store's (LogEntry::levelByWords), found in the same look:
        // its entry's level.
        LogLevel storedLevel = LogLevel::info;
        // The same level and every rule's match result as the line before.
        bool likeLineBefore = false;
        qsizetype previewLength = 0; // code units of its activity entry's preview
        qsizetype previewEnd = 0; // of its preview's console bytes in `previews`
        // Its preview holds no right-to-left letter nor isolate
        // (ReadingDirection::withoutRightToLeft): a left-to-right sentence
        // shows it as it is.
        bool previewWithoutRightToLeft = false;
    };

    quint64 revision = 0; // of the rules' list matched against
    qsizetype ruleCount = 0;
    QList<Line> lines; // empty: nothing was made
    // Line by line, each rule in list order; noMatch for a rule whose
    // trigger is not matched ahead.
    QList<RuleLineMatch> matches;
    // Each line's preview in its console form (Diagnostics::
    // appendConsoleBytes), one after the other: one buffer for the read.
    QByteArray previews;

    // Whether this was made of `lineCount` lines.
    bool isMadeOf(qsizetype lineCount) const { return lineCount > 0 && lines.size() == lineCount; }
    const RuleLineMatch &match(qsizetype line, qsizetype rule) const { return matches.at(line * ruleCount + rule); }
    QByteArrayView previewBytes(qsizetype line) const
    {
        const qsizetype start = line == 0 ? 0 : lines.at(line - 1).previewEnd;
        return QByteArrayView(previews).sliced(start, lines.at(line).previewEnd - start);
    }
};

// Works out, on any thread, what of a read's lines needs none of the rule
// engine's state.
using RuleLinePreparation = std::function<PreparedRuleLines(const QStringList &lines)>;
