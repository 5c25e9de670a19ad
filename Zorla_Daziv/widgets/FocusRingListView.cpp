#include "widgets/FocusRingListView.h"

#include "widgets/Palette.h"

#include <QPainter>
#include <QScrollBar>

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
