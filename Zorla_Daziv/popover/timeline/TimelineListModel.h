#pragma once

#include "state/TimelineEntry.h"

#include <QAbstractListModel>
#include <QList>

class DazivState;

// The rows of the timeline page: DazivState::filteredTimelineEntries, oldest
// first. An entry the rule engine appends becomes one inserted row; a clear,
// a trim or a change of either filter rebuilds the short list.
class TimelineListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit TimelineListModel(DazivState &state, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    const TimelineEntry &entryAt(int row) const { return m_rows.at(row); }

private:
    bool passes(const TimelineEntry &entry) const;
    void rebuild();
    void onStoreChanged();

    DazivState &m_state;
    QList<TimelineEntry> m_rows;
    qsizetype m_storeSize = 0;
    QUuid m_lastStoreId;
};
