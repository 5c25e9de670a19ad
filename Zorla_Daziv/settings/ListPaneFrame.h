#pragma once

#include "settings/RowFocus.h"

#include <QString>
#include <QStringList>

#include <functional>

class QTimer;
class QVBoxLayout;
class QWidget;
class SymbolPushButton;

// The frame the list panes share: the title with the pane's buttons on its
// right, a description under it, the list, and a rebuild of the list that
// runs once on the next turn however many changes ask for it (a change may
// come from a button of a row, whose click must be over first).
class ListPaneFrame
{
public:
    // Lays the pane out; `rebuild` fills the list.
    ListPaneFrame(QWidget *pane, const QString &title, std::function<void()> rebuild);

    // A flat button on the right of the title, after those added before.
    SymbolPushButton *addHeaderButton(const QString &symbol, const QString &text, const QString &objectName);
    // Between the title and the list, below what was added before.
    void addAboveList(QWidget *widget);
    void addDescription(const QString &text);

    // The centred note a list shows when it has nothing to list.
    void addEmptyNote(const QString &text, const QString &objectName);
    // Takes the list's widgets out for a rebuild, all but `keep`, and notes
    // which control had the keyboard (none when it is inside `keep`). A
    // widget that holds the keyboard goes in showList(), once the keyboard
    // has moved on.
    void takeRows(const QWidget *keep = nullptr);
    // Takes `widget` out of the pane, at once or, while it holds the
    // keyboard, in the next showList(). It may stay in the list until then.
    void retire(QWidget *widget);
    // Shows the list's new rows now, not on the next turn as a layout would
    // (a later step of this turn, the focus or a test, must find them in
    // place), gives the keyboard back to the control that had it (or to the
    // one asked for), and lets the rows taken out go.
    void showList();
    // The next rebuild gives the keyboard to the first of these controls
    // that it shows (the row acted on, then its neighbours) instead of the
    // one that had it: a Save or an Add goes with the rebuild.
    void focusAfterRebuild(const QStringList &candidates);
    // A row is being deleted: the next rebuild gives the keyboard to the
    // same control of the row that takes its place, else of the row before,
    // else to the pane's Add (its last header button), and tells there what
    // was deleted (RowFocus::rowDeleted).
    template <typename Record>
    bool rowDeleted(const QList<Record> &shown, const QUuid &id, const QString &prefix)
    {
        return m_focus.rowDeleted(shown, id, prefix);
    }

    QVBoxLayout *column() const { return m_column; }
    QVBoxLayout *list() const { return m_list; }

    void scheduleRebuild();
    // Called first by a rebuild: one done now makes the pending one moot.
    void cancelScheduledRebuild();

private:
    QWidget *m_pane;
    QVBoxLayout *m_column;
    QWidget *m_header;
    QVBoxLayout *m_list;
    QTimer *m_rebuild;
    RowFocus m_focus;
    QString m_focusName;
};
