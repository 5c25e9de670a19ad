#pragma once

#include "rules/StreamRuleActivity.h"

#include <QAbstractListModel>
#include <QList>

class StreamRuleEngine;

// The engine's activity as list rows, oldest first: one row per entry, as
// many as the engine lists. The entries that answer what the user sent from
// the sandbox are the user's own: they stay listed while the model lives,
// and a running service's entries leave first to make room for new ones,
// though the engine's log has let them go. A change inserts the new rows and
// removes those that leave, one by one (a view keeps its place and its
// current row, and a screen reader hears of the new rows alone); a clear of
// the log empties the list.
class SandboxActivityModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // `engine` may be null: the model then stays empty.
    explicit SandboxActivityModel(StreamRuleEngine *engine, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    // Display and accessible text: the entry's reading line.
    QVariant data(const QModelIndex &index, int role) const override;
    const StreamRuleActivity &entryAt(int row) const { return m_rows.at(row).entry; }
    // Whether the row answers an event the user sent.
    bool isOwn(int row) const { return m_rows.at(row).own; }
    // While set, the entries that arrive are the user's own.
    void setUserSending(bool sending) { m_userSending = sending; }

    // "HH:mm:ss.SSS mark [kind] rule=… service=… :: detail"; absent names
    // are left out.
    static QString copyLine(const StreamRuleActivity &entry);
    // The entry as a sentence in the chosen language, as a screen reader
    // says the row: "Skipped, rule Slow, service api, at 10:04:05: …".
    static QString readingLine(const StreamRuleActivity &entry);
    static QString mark(StreamRuleActivity::Kind kind);
    // The kind as the row shows it, in the chosen language.
    static QString kindText(StreamRuleActivity::Kind kind);
    static QString timeText(const QDateTime &timestamp);

private:
    struct Row {
        StreamRuleActivity entry;
        bool own = false;
    };

    void sync();
    void removeRow(qsizetype row);

    StreamRuleEngine *m_engine;
    QList<Row> m_rows;
    QUuid m_lastTaken; // the newest entry of the log that has its row
    bool m_userSending = false;
};
