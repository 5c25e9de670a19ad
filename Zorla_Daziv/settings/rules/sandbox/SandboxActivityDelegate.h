#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;
struct StreamRuleActivity;

// Paints one activity entry as a row tinted with its kind's colour: the
// kind's mark, then the kind, the service and the time on a line, the rule's
// name on a line of its own (beside the others it was cut to a few letters),
// and the detail wrapped below. Names cut for room show whole in a tooltip;
// a screen reader reads the row's whole line from the model.
class SandboxActivityDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Where a row's pieces go in `option.rect`; empty rects for absent names.
    struct Parts {
        QRect box;
        QRect mark;
        QRect kind;
        QRect dot;
        QRect service;
        QRect time;
        QRect rule;
        QRect detail;
    };
    static Parts parts(const QStyleOptionViewItem &option, const StreamRuleActivity &entry, bool firstRow);
    // The same for a row as `view` shows it now.
    static Parts parts(const QAbstractItemView *view, const QModelIndex &index);
    // What the tooltip says at `point` of the row: the whole name under it.
    static QString toolTipAt(const QStyleOptionViewItem &option, const QModelIndex &index, QPoint point);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
};
