#pragma once

#include "state/EnumNames.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// One step the rule engine took, as the sandbox lists it.
struct StreamRuleActivity {
    enum class Kind { eventReceived, ruleMatched, ruleSkipped, actionFired, actionFailed, info };

    QUuid id;
    QDateTime timestamp;
    Kind kind = Kind::info;
    std::optional<QString> ruleName;
    std::optional<QString> serviceName;
    QString detail;

    // The mark that starts the entry's console line (emoji, some with VS16).
    static QString consoleMark(Kind kind);
    // "<mark> [<kind>] rule=<name|—> service=<name|—> :: <detail>"
    QString consoleText() const;

    friend bool operator==(const StreamRuleActivity &, const StreamRuleActivity &) = default;
};

template <>
struct EnumNames<StreamRuleActivity::Kind> {
    using T = StreamRuleActivity::Kind;
    static constexpr EnumName<T> table[] = {
        {T::eventReceived, "eventReceived"}, {T::ruleMatched, "ruleMatched"}, {T::ruleSkipped, "ruleSkipped"},
        {T::actionFired, "actionFired"},     {T::actionFailed, "actionFailed"}, {T::info, "info"},
    };
};
