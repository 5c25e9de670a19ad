/*
 * Keeps a list model in step with the engine's activity log. The constructor copies the log's
 * current entries and connects `sync` to the log's change signal. `sync` then appends the entries
 * that came after `m_lastTaken` and trims the rows to the log's capacity. Each row's `own` flag is
 * copied from `m_userSending` as the row arrives, and trimming removes unflagged rows before
 * flagged ones. The static text helpers build the sentence given for display and accessibility,
 * and the line used when copying.
 */
#include "settings/rules/sandbox/SandboxActivityModel.h"

#include "l10n/TextLookup.h"
#include "rules/StreamRuleActivityLog.h"
#include "rules/StreamRuleEngine.h"

SandboxActivityModel::SandboxActivityModel(StreamRuleEngine *engine, QObject *parent)
    : QAbstractListModel(parent)
    , m_engine(engine)
{
    if (m_engine) {
        connect(&m_engine->activityLog(), &StreamRuleActivityLog::activityChanged, this, &SandboxActivityModel::sync);
        for (const StreamRuleActivity &entry : m_engine->activity())
            m_rows.append({entry, false});
        // Recording the newest copied entry makes the first `sync` append only later entries; with
        // an empty log it stays null, and `sync` then takes every entry it finds.
        if (!m_rows.isEmpty())
            m_lastTaken = m_rows.constLast().entry.id;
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
    // Any other role, or a row past the end, gives an empty QVariant.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return readingLine(m_rows.at(index.row()).entry);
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
    // `info` falls through to the shared return below, so a kind value the switch does not list
    // also gets the info text.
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
    // One of four templates is picked by which names are present, so no template is left with an
    // empty slot.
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
    // Cleared, for every observer.
    if (entries.isEmpty()) {
        if (!m_rows.isEmpty()) {
            beginRemoveRows({}, 0, int(m_rows.size()) - 1);
            m_rows.clear();
            endRemoveRows();
        }
        m_lastTaken = {};
        return;
    }
    // The log drops entries at its front only: the new ones follow the last
    // one taken, or are all it lists once that one has dropped off.
    qsizetype first = 0;
    // The search runs from the newest end. A null `m_lastTaken` skips it and leaves `first` at 0.
    // Example: with log ids A B C D and B last taken, `first` is 2 and C, D are appended; if B has
    // dropped off the front, `first` stays 0 and all four are appended.
    for (qsizetype i = entries.size() - 1; i >= 0 && !m_lastTaken.isNull(); --i) {
        if (entries.at(i).id == m_lastTaken) {
            first = i + 1;
            break;
        }
    }
    if (first < entries.size()) {
        // The last new row is the old size plus the new count minus one: with 5 rows and 2 new
        // entries, rows 5 and 6 are inserted.
        beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + entries.size() - first) - 1);
        for (qsizetype i = first; i < entries.size(); ++i)
            m_rows.append({entries.at(i), m_userSending});
        endInsertRows();
        m_lastTaken = entries.constLast().id;
    }
    // As many rows as the log lists: the oldest of a running service go
    // first, the user's own only when no other is left.
    while (m_rows.size() > StreamRuleActivityLog::capacity) {
        qsizetype leaving = 0;
        while (leaving < m_rows.size() && m_rows.at(leaving).own)
            ++leaving;
        removeRow(leaving < m_rows.size() ? leaving : 0);
    }
}

void SandboxActivityModel::removeRow(qsizetype row)
{
    // Each removal is signalled as its own single row.
    beginRemoveRows({}, int(row), int(row));
    m_rows.removeAt(row);
    endRemoveRows();
}
