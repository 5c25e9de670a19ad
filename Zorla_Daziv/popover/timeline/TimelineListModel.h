#pragma once

#include "state/TimelineEntry.h"

#include <QAbstractListModel>
#include <QList>

class LogStore;
class PopoverViewState;

// The rows of the timeline page: the store's timeline entries that pass the
// popover's rule and service filters, oldest first. An entry the rule engine
// appends becomes one inserted row; a clear, a trim or a change of either
// filter rebuilds the short list.
class TimelineListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit TimelineListModel(LogStore &logs, PopoverViewState &view, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    const TimelineEntry &entryAt(int row) const { return m_rows.at(row); }

private:
    bool passes(const TimelineEntry &entry) const;
    void rebuild();
    void onStoreChanged();

    LogStore &m_logs;
    PopoverViewState &m_view;
    QList<TimelineEntry> m_rows;
    qsizetype m_storeSize = 0;
    QUuid m_lastStoreId;
};
