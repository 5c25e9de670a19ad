#include "settings/rules/sandbox/SandboxActivityModel.h"

#include "l10n/TextLookup.h"
#include "rules/StreamRuleEngine.h"

SandboxActivityModel::SandboxActivityModel(StreamRuleEngine *engine, QObject *parent)
    : QAbstractListModel(parent)
    , m_engine(engine)
{
    if (m_engine) {
        connect(&m_engine->activityLog(), &StreamRuleActivityLog::activityChanged, this, &SandboxActivityModel::sync);
        m_rows = m_engine->activity();
    }
}

int SandboxActivityModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SandboxActivityModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return readingLine(m_rows.at(index.row()));
    return {};
}

QString SandboxActivityModel::mark(StreamRuleActivity::Kind kind)
{
    return StreamRuleActivity::consoleMark(kind);
}

QString SandboxActivityModel::kindText(StreamRuleActivity::Kind kind)
{
    using Kind = StreamRuleActivity::Kind;
    switch (kind) {
    case Kind::eventReceived:
        return localized(QStringLiteral("streamRuleSandbox.kind.eventReceived"));
    case Kind::ruleMatched:
        return localized(QStringLiteral("streamRuleSandbox.kind.ruleMatched"));
    case Kind::ruleSkipped:
        return localized(QStringLiteral("streamRuleSandbox.kind.ruleSkipped"));
    case Kind::actionFired:
        return localized(QStringLiteral("streamRuleSandbox.kind.actionFired"));
    case Kind::actionFailed:
        return localized(QStringLiteral("streamRuleSandbox.kind.actionFailed"));
    case Kind::info:
        break;
    }
    return localized(QStringLiteral("streamRuleSandbox.kind.info"));
}

QString SandboxActivityModel::timeText(const QDateTime &timestamp)
{
    return timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString SandboxActivityModel::copyLine(const StreamRuleActivity &entry)
{
    QString line = timeText(entry.timestamp) + QLatin1Char(' ') + mark(entry.kind) + QStringLiteral(" [")
        + toString(entry.kind) + QLatin1Char(']');
    if (entry.ruleName)
        line += QStringLiteral(" rule=") + *entry.ruleName;
    if (entry.serviceName)
        line += QStringLiteral(" service=") + *entry.serviceName;
    return line + QStringLiteral(" :: ") + entry.detail;
}

QString SandboxActivityModel::readingLine(const StreamRuleActivity &entry)
{
    // Said to the second: the milliseconds are for the copy.
    const QString time = entry.timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
    const QString kind = kindText(entry.kind);
    if (entry.ruleName && entry.serviceName)
        return localized(QStringLiteral("streamRuleSandbox.rowReadingRuleService"),
                         {kind, *entry.ruleName, *entry.serviceName, time, entry.detail});
    if (entry.ruleName)
        return localized(QStringLiteral("streamRuleSandbox.rowReadingRule"), {kind, *entry.ruleName, time, entry.detail});
    if (entry.serviceName)
        return localized(QStringLiteral("streamRuleSandbox.rowReadingService"),
                         {kind, *entry.serviceName, time, entry.detail});
    return localized(QStringLiteral("streamRuleSandbox.rowReading"), {kind, time, entry.detail});
}

void SandboxActivityModel::sync()
{
    const QList<StreamRuleActivity> &entries = m_engine->activity();
    if (entries.isEmpty()) {
        if (!m_rows.isEmpty()) {
            beginRemoveRows({}, 0, int(m_rows.size()) - 1);
            m_rows.clear();
            endRemoveRows();
        }
        return;
    }
    // The rows before the log's oldest entry have dropped off its front.
    if (!m_rows.isEmpty()) {
        qsizetype kept = 0;
        while (kept < m_rows.size() && m_rows.at(kept).id != entries.constFirst().id)
            ++kept;
        if (kept == m_rows.size()) {
            kept = -1; // none of the rows is left
        } else if (kept > 0) {
            beginRemoveRows({}, 0, int(kept) - 1);
            m_rows.remove(0, kept);
            endRemoveRows();
        }
        const bool prefix = kept >= 0 && m_rows.size() <= entries.size()
            && m_rows.constLast().id == entries.at(m_rows.size() - 1).id;
        if (!prefix) {
            beginResetModel();
            m_rows = entries;
            endResetModel();
            return;
        }
    }
    if (entries.size() > m_rows.size()) {
        beginInsertRows({}, int(m_rows.size()), int(entries.size()) - 1);
        m_rows.append(entries.mid(m_rows.size()));
        endInsertRows();
    }
}
