/*
 * Holds the picker's process rows, an index from process id to row and the set of attached pids;
 * data() and the row helpers derive each row's attached and self flags from these on demand.
 */
#include "picker/ProcessListModel.h"

#include "picker/PickerListing.h"

ProcessListModel::ProcessListModel(qint32 ownPid, QObject *parent)
    : QAbstractListModel(parent)
    , m_ownPid(ownPid)
{
}

int ProcessListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_processes.size());
}

QVariant ProcessListModel::data(const QModelIndex &index, int role) const
{
    // The size check also rejects stale indexes that outlived a shorter list.
    if (!index.isValid() || index.row() >= m_processes.size())
        return {};
    const AttachedProcess &process = m_processes.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return PickerListing::displayName(process);
    case Qt::ToolTipRole:
        return m_hideCommand ? QVariant() : QVariant(process.command);
    case AttachedRole:
        return isAttached(index.row());
    case SelfRole:
        return isSelf(index.row());
    case HideCommandRole:
        return m_hideCommand;
    default:
        return {};
    }
}

void ProcessListModel::setProcesses(const QList<AttachedProcess> &processes, bool hideCommand)
{
    // An equal list and flag return early without a reset, so the view keeps its scroll position
    // and current row, and no model reset reaches ProcessListView.
    if (processes == m_processes && hideCommand == m_hideCommand)
        return;
    beginResetModel();
    m_processes = processes;
    // The id index is rebuilt inside the reset bracket, so rowOf matches the new rows once views
    // hear of them; with duplicate ids the later row wins.
    m_rows.clear();
    for (int row = 0; row < m_processes.size(); ++row)
        m_rows.insert(m_processes.at(row).id, row);
    m_hideCommand = hideCommand;
    endResetModel();
}

void ProcessListModel::setAttachedPids(const QSet<qint32> &pids)
{
    if (pids == m_attachedPids)
        return;
    m_attachedPids = pids;
    // Attachment is keyed by pid, so any row may change: the full range is signalled for
    // AttachedRole only, without a reset. An empty list emits nothing, since index(0) would be
    // invalid.
    if (!m_processes.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_processes.size()) - 1), {AttachedRole});
}
