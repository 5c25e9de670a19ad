#pragma once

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
    // The name of the pane's control that has the keyboard (none when the
    // focus is elsewhere, or inside `except`), to give it back after a rebuild.
    QString focusedName(const QWidget *except = nullptr) const;
    // Shows the list's new rows now, not on the next turn as a layout would
    // (a later step of this turn, the focus or a test, must find them in
    // place), and gives the keyboard back to the control named `focusName`.
    void showList(const QString &focusName);
    // The next rebuild gives the keyboard to the first of these controls
    // that it shows (the row acted on, then its neighbours) instead of the
    // one that had it: a Save or an Add goes with the rebuild.
    void focusAfterRebuild(const QStringList &candidates);

    QVBoxLayout *column() const { return m_column; }
    QVBoxLayout *list() const { return m_list; }

    void scheduleRebuild();
    // Called first by a rebuild: one done now makes the pending one moot.
    void cancelScheduledRebuild();

private:
    void focusOnRow(QWidget *control);

    QWidget *m_pane;
    QVBoxLayout *m_column;
    QWidget *m_header;
    QVBoxLayout *m_list;
    QTimer *m_rebuild;
    QStringList m_focusNext;
};
