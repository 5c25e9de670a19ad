#pragma once

#include "state/Command.h"
#include "state/ProcessFilterRule.h"
#include "state/ServiceConfig.h"
#include "state/StreamRule.h"

#include <QString>
#include <QUuid>

// The smallest records a test needs: a fresh id, the given fields, the
// defaults for everything else.
namespace RecordBuilders {

inline ServiceConfig service(const QString &name, qint64 order = 0)
{
    ServiceConfig config;
    config.id = QUuid::createUuid();
    config.name = name;
    config.order = order;
    return config;
}

inline Command command(const QString &name, const QString &text = QStringLiteral("true"))
{
    Command c;
    c.id = QUuid::createUuid();
    c.name = name;
    c.command = text;
    return c;
}

// A rule named "R" with no actions.
inline StreamRule rule(StreamTrigger::TriggerType type, const QString &pattern, bool enabled = true)
{
    StreamRule r;
    r.id = QUuid::createUuid();
    r.name = QStringLiteral("R");
    r.enabled = enabled;
    r.trigger = StreamTrigger{type, pattern};
    return r;
}

// A process filter rule as the user would store it (not the default one).
inline ProcessFilterRule filterRule(const QString &name, ProcessFilterRule::FilterType type, const QString &pattern,
                                    qint64 order, bool enabled = true)
{
    ProcessFilterRule rule;
    rule.id = QUuid::createUuid();
    rule.name = name;
    rule.filterType = type;
    rule.pattern = pattern;
    rule.order = order;
    rule.enabled = enabled;
    return rule;
}

} // namespace RecordBuilders
