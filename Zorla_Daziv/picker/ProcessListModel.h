#pragma once

#include "state/AttachedProcess.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>

// The rows of the process picker's list: the processes shown, whether each
// is attached (by pid, as the store holds them) and which one is this
// program.
class ProcessListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { AttachedRole = Qt::UserRole + 1, SelfRole, HideCommandRole };

    explicit ProcessListModel(qint32 ownPid, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    // Display: the row's name; tool tip: the command line.
    QVariant data(const QModelIndex &index, int role) const override;

    const QList<AttachedProcess> &processes() const { return m_processes; }
    const AttachedProcess &process(int row) const { return m_processes.at(row); }
    // -1 when that process is not listed.
    int rowOf(const QUuid &id) const { return m_rows.value(id, -1); }
    bool isAttached(int row) const { return m_attachedPids.contains(m_processes.at(row).pid); }
    bool isSelf(int row) const { return m_processes.at(row).pid == m_ownPid; }
    bool hidesCommand() const { return m_hideCommand; }

    // Unchanged lists keep the view's place.
    void setProcesses(const QList<AttachedProcess> &processes, bool hideCommand);
    void setAttachedPids(const QSet<qint32> &pids);

private:
    QList<AttachedProcess> m_processes;
    QHash<QUuid, int> m_rows;
    QSet<qint32> m_attachedPids;
    qint32 m_ownPid;
    bool m_hideCommand = false;
};
