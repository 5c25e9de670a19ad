#pragma once

#include "state/LogEntry.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <optional>

class LogStore;
class PopoverViewState;

// The rows of the logs page: the store's entries of the selected source
// (PopoverViewState::selectedLogServiceId), narrowed by a level and a message
// fingerprint, oldest first.
//
// The model follows the store step by step: the appended entries that pass
// the filters become inserted rows (one insertion per append), and entries the store trims or
// clears leave as removed rows. Only a change of a filter rebuilds it.
class LogListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit LogListModel(LogStore &logs, PopoverViewState &view, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    // The display role is the row's line as copied; the delegate reads rows
    // through entryAt.
    QVariant data(const QModelIndex &index, int role) const override;

    const LogEntry &entryAt(int row) const { return m_rows.at(row).entry; }

    std::optional<LogLevel> level() const { return m_level; }
    void setLevel(std::optional<LogLevel> level);
    // Empty means no fingerprint filter.
    QString fingerprint() const { return m_fingerprint; }
    void setFingerprint(const QString &fingerprint);

    // Whether the store holds entries of the selected source (of any source
    // when none is selected), shown or not.
    bool sourceHasEntries() const;

    // One line per shown entry: "HH:mm:ss [LEVEL] message", joined with "\n".
    QString logText() const;
    // The same line for one entry.
    static QString lineOf(const LogEntry &entry);

private:
    struct Row {
        LogEntry entry;
        quint64 sequence = 0;
    };

    bool passes(const LogEntry &entry) const;
    void rebuild();
    void onAppended(const QList<LogEntry> &entries, quint64 firstSequence);
    void onStoreChanged();
    void dropRowsTheStoreLost();

    LogStore &m_logs;
    PopoverViewState &m_view;
    std::optional<LogLevel> m_level;
    QString m_fingerprint;
    QList<Row> m_rows;
    qsizetype m_storeSize = 0;
};
