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
    QListView::focusInEvent(event);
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
    QListView::currentChanged(current, previous);
    viewport()->update();
}
