#pragma once

#include <QDateTime>

#include <functional>

// Where the rule engine reads the time; tests pass a clock they move by hand.
using RuleClock = std::function<QDateTime()>;

inline RuleClock systemRuleClock()
{
    return [] { return QDateTime::currentDateTimeUtc(); };
}
