#include "widgets/FocusRingListView.h"

#include "widgets/Palette.h"

#include <QAccessible>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

FocusRingListView::FocusRingListView(QWidget *parent)
    : QListView(parent)
{
    // Scrolling moves the painted pixels, the ring with them: paint it all
    // again while it shows.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (hasFocus())
            viewport()->update();
    });
}

void FocusRingListView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QColor accent = SystemColors::accent(palette());
    // The current row: a bar at its start, clear of the row's text.
    if (const QModelIndex current = currentIndex(); current.isValid()) {
        const QRect row = visualRect(current);
        painter.fillRect(QRectF(3, row.top() + 1, 2.5, std::max(2, row.height() - 2)), accent);
    }
    painter.setPen(QPen(accent, 1.5));
    painter.drawRoundedRect(QRectF(viewport()->rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
}

void FocusRingListView::focusInEvent(QFocusEvent *event)
{
    // A current row that left while the list had not the focus is not
    // followed by another: the keys start from the first row in sight.
    if (!currentIndex().isValid() && model() && model()->rowCount(rootIndex()) > 0 && selectionModel()) {
        QModelIndex shown = indexAt(QPoint(1, 1));
        if (!shown.isValid())
            shown = model()->index(0, modelColumn(), rootIndex());
        selectionModel()->setCurrentIndex(shown, QItemSelectionModel::NoUpdate);
    }
    QListView::focusInEvent(event);
    // A current row the list scrolled away from while the focus was
    // elsewhere comes back into sight: the keys move from where it shows.
    if (const QModelIndex current = currentIndex();
        current.isValid() && !viewport()->rect().contains(visualRect(current)))
        scrollTo(current);
    viewport()->update();
    // The list's own focus news comes after its row's: the row is told
    // again, last, so a screen reader lands on the row the keys move from.
    if (QAccessible::isActive())
        QTimer::singleShot(0, this, &FocusRingListView::tellCurrentRow);
}

void FocusRingListView::tellCurrentRow()
{
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !current.isValid())
        return;
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface *table = list ? list->tableInterface() : nullptr;
    if (QAccessibleInterface *row = table ? table->cellAt(current.row(), current.column()) : nullptr) {
        QAccessibleEvent focus(row, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

void FocusRingListView::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

void FocusRingListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // The list view tells its new current row as the focus whether or not
    // it has the focus; a screen reader then follows a list the user is not
    // in. Without the focus the row changes quietly.
    if (hasFocus())
        QListView::currentChanged(current, previous);
    else
        QAbstractItemView::currentChanged(current, previous);
    viewport()->update();
}

void FocusRingListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // A list without the focus has no row to keep its place on: when the
    // current row leaves, none takes its place (the view would make the
    // next one current, and a later one after it, as the rows go by).
    const QModelIndex current = currentIndex();
    if (!hasFocus() && selectionModel() && current.isValid() && current.parent() == parent && current.row() >= start
        && current.row() <= end)
        selectionModel()->clearCurrentIndex();
    QListView::rowsAboutToBeRemoved(parent, start, end);
}
