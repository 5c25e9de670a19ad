#pragma once

#include "rules/StreamRuleActivity.h"

#include <QAbstractListModel>
#include <QList>

class StreamRuleEngine;

// The engine's activity as list rows, oldest first: one row per entry. The
// log only drops entries at its front and adds them at its end, so a change
// removes and inserts just those rows (a view keeps its place and its
// current row, and a screen reader hears of the new rows alone); anything
// else (a clear) starts the rows over.
class SandboxActivityModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // `engine` may be null: the model then stays empty.
    explicit SandboxActivityModel(StreamRuleEngine *engine, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    // Display and accessible text: the entry's reading line.
    QVariant data(const QModelIndex &index, int role) const override;
    const StreamRuleActivity &entryAt(int row) const { return m_rows.at(row); }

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
    void sync();

    StreamRuleEngine *m_engine;
    QList<StreamRuleActivity> m_rows;
};
