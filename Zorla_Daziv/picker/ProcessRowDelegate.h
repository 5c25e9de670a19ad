#pragma once

#include <QStyledItemDelegate>

// Draws one process of the picker: port, category symbol, "PID n", name,
// this program's tag, the command line (unless hidden) and the attach
// switch at the end, on a tint that turns green while attached. A click on
// the switch asks for the other state; the store's answer redraws it.
class ProcessRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Where the switch of a row drawn in `row` lies.
    static QRect switchRect(const QRect &row);
    // The symbol of a process category.
    static QString categorySymbol(int category);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

Q_SIGNALS:
    void toggleRequested(const QModelIndex &index);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
};
