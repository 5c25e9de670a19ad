#include "rules/StreamRuleActivity.h"

QString StreamRuleActivity::consoleMark(Kind kind)
{
    switch (kind) {
    case Kind::eventReceived:
        return QStringLiteral(u"\U0001F4E5");
    case Kind::ruleMatched:
        return QStringLiteral(u"\u2705");
    case Kind::ruleSkipped:
        return QStringLiteral(u"\u23ED\uFE0F");
    case Kind::actionFired:
        return QStringLiteral(u"\u26A1");
    case Kind::actionFailed:
        return QStringLiteral(u"\u26A0\uFE0F");
    case Kind::info:
        break;
    }
    return QStringLiteral(u"\u2139\uFE0F");
}

QString StreamRuleActivity::consoleText() const
{
    static const QString dash = QStringLiteral(u"\u2014");
    // An empty name is printed empty; only a missing one becomes the dash.
    return consoleMark(kind) + QLatin1String(" [") + toString(kind) + QLatin1String("] rule=") + ruleName.value_or(dash)
        + QLatin1String(" service=") + serviceName.value_or(dash) + QLatin1String(" :: ") + detail;
}
