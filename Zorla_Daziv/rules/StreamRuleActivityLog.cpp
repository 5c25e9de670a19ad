#include "rules/StreamRuleActivityLog.h"

#include "platform/Diagnostics.h"
#include "platform/FreshId.h"

StreamRuleActivityLog::StreamRuleActivityLog(RuleClock clock, QObject *parent)
    : QObject(parent), m_clock(std::move(clock))
{
}

void StreamRuleActivityLog::append(StreamRuleActivity::Kind kind, const std::optional<QString> &ruleName,
                                   const std::optional<QString> &serviceName, const QString &detail)
{
    StreamRuleActivity entry{FreshId::make(), m_clock(), kind, ruleName, serviceName, detail};
    const QString line = entry.consoleText();
    m_entries.append(std::move(entry));
    if (m_entries.size() > capacity)
        m_entries.remove(0, m_entries.size() - capacity);
    Q_EMIT activityChanged();
    console(line);
}

void StreamRuleActivityLog::clear()
{
    m_entries.clear();
    Q_EMIT activityChanged();
    console(QStringLiteral("Activity buffer cleared"));
}

void StreamRuleActivityLog::console(const QString &text)
{
    if (m_batchDepth > 0)
        m_pending.append(text);
    else
        Diagnostics::console(u"StreamRules", text);
}

StreamRuleActivityLog::Batch::~Batch()
{
    if (--m_log.m_batchDepth > 0 || m_log.m_pending.isEmpty())
        return;
    Diagnostics::consoleLines(u"StreamRules", m_log.m_pending);
    m_log.m_pending.clear();
}
