#pragma once

#include "state/AttachedProcess.h"
#include "widgets/FocusRingListView.h"

#include <QAccessible>
#include <QHash>
#include <QUuid>

class ProcessListModel;

// The picker's list of processes, built lazily as rows scroll into view.
// The switch of a row is pressed by a click on it, by Space on the current
// row, or through a screen reader: every row is a check box of its own
// there, named after its process, whose toggle action asks for the other
// state.
class ProcessListView : public FocusRingListView
{
    Q_OBJECT
public:
    explicit ProcessListView(qint32 ownPid, QWidget *parent = nullptr);
    ~ProcessListView() override;

    ProcessListModel *processModel() const { return m_model; }

    // Asks for the other state of the row's switch.
    void toggleRow(int row);
    // The screen reader's object for the row of that process, made once.
    QAccessibleInterface *rowAccessible(int row);

Q_SIGNALS:
    void attachRequested(const AttachedProcess &process, bool attach);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void dropGoneRowAccessibles();

    ProcessListModel *m_model;
    QHash<QUuid, QAccessible::Id> m_rowAccessibles;
};
