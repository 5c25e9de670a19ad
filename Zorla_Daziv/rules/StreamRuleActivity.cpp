/*
 * Renders one activity entry as a console line. The line holds a mark chosen by the entry's kind,
 * the kind's name from its EnumNames table, then the rule name, the service name and the detail.
 */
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
    // info leaves the switch by break, so it gets this mark, as would any kind value outside the
    // enum.
    return QStringLiteral(u"\u2139\uFE0F");
}

QString StreamRuleActivity::consoleText() const
{
    static const QString dash = QStringLiteral(u"\u2014");
    // The table lists the kinds in declaration order.
    const QLatin1String kindName(EnumNames<Kind>::table[int(kind)].text);
    // An empty name is printed empty; only a missing one becomes the dash.
    const QString &rule = ruleName ? *ruleName : dash;
    const QString &service = serviceName ? *serviceName : dash;
    QString text;
    // 40 covers the mark and the fixed labels (24 code units at most), so the appends below do not
    // need to grow the string.
    text.reserve(40 + kindName.size() + rule.size() + service.size() + detail.size());
    text += consoleMark(kind);
    text += QLatin1String(" [");
    text += kindName;
    text += QLatin1String("] rule=");
    text += rule;
    text += QLatin1String(" service=");
    text += service;
    text += QLatin1String(" :: ");
    text += detail;
    return text;
}
