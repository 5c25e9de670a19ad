#pragma once

#include <QListView>

// A list that shows where the keyboard is: while it has the focus, a ring in
// the accent colour runs along its edge and a bar marks the current row.
// Without it a list reached by Tab looks exactly like one that is not. A
// screen reader's focus goes to the current row as the list is entered,
// which comes into sight if the list scrolled away from it meanwhile;
// while the list has not the focus, its rows coming and going tell no focus
// and carry no current row along (a live list whose oldest rows leave).
class FocusRingListView : public QListView
{
    Q_OBJECT
public:
    explicit FocusRingListView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    void tellCurrentRow();
};
