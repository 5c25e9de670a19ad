#pragma once

#include <QStyledItemDelegate>

// Paints one timeline row: the rule's colour as a dot, the time, the rule's
// name as a small chip and the matched text on one line.
class TimelineRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
