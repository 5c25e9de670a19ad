/*
 * Keeps the filtered timeline rows in step with the store. rebuild resets from the store's own
 * matching query. onStoreChanged tells a single append from anything else by comparing the store's
 * size and the id at the old last position with what the last sync remembered. A filter change on
 * the view state always rebuilds.
 */
#include "popover/timeline/TimelineListModel.h"

#include "popover/PopoverViewState.h"
#include "state/LogStore.h"

TimelineListModel::TimelineListModel(LogStore &logs, PopoverViewState &view, QObject *parent)
    : QAbstractListModel(parent)
    , m_logs(logs)
    , m_view(view)
{
    connect(&m_logs, &LogStore::timelineEntriesChanged, this, &TimelineListModel::onStoreChanged);
    connect(&m_view, &PopoverViewState::selectedTimelineServiceIdsChanged, this, &TimelineListModel::rebuild);
    connect(&m_view, &PopoverViewState::selectedTimelineRuleIdsChanged, this, &TimelineListModel::rebuild);
    rebuild();
}

int TimelineListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TimelineListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TimelineEntry &entry = m_rows.at(index.row());
    if (role == Qt::DisplayRole)
        return TimelineEntry::timeText(entry.timestamp) + QLatin1Char(' ') + entry.ruleName + QLatin1Char(' ')
            + entry.matchedText;
    return {};
}

bool TimelineListModel::passes(const TimelineEntry &entry) const
{
    const QSet<QUuid> &rules = m_view.selectedTimelineRuleIds();
    const QSet<QUuid> &services = m_view.selectedTimelineServiceIds();
    return (rules.isEmpty() || rules.contains(entry.ruleId)) && (services.isEmpty() || services.contains(entry.serviceId));
}

void TimelineListModel::rebuild()
{
    beginResetModel();
    m_rows = m_logs.timelineEntriesMatching(m_view.selectedTimelineRuleIds(), m_view.selectedTimelineServiceIds());
    const QList<TimelineEntry> &all = m_logs.timelineEntries();
    m_storeSize = all.size();
    m_lastStoreId = all.isEmpty() ? QUuid() : all.constLast().id;
    endResetModel();
}

void TimelineListModel::onStoreChanged()
{
    const QList<TimelineEntry> &all = m_logs.timelineEntries();
    // An append means exactly one more entry with the former last entry still in place, e.g. size
    // 5 → 6 with entry 4's id unchanged. A first entry into an empty store also counts as an
    // append.
    const bool appended = all.size() == m_storeSize + 1
        && (m_storeSize == 0 ? true : all.at(m_storeSize - 1).id == m_lastStoreId);
    if (!appended) {
        rebuild();
        return;
    }
    m_storeSize = all.size();
    m_lastStoreId = all.constLast().id;
    // Size and last id are updated even when the new entry is filtered out, so the next append is
    // still recognised.
    if (!passes(all.constLast()))
        return;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size()));
    m_rows.append(all.constLast());
    endInsertRows();
}
