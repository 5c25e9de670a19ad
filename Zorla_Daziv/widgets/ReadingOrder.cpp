/*
 * Builds a page's Tab order from its widget tree. Each widget's children come in its layout's
 * order, with nested layouts flattened, and then the children no layout places, in creation order.
 * A stop is recorded before the recursion into its own children. moveFocus() rebuilds the whole
 * list at each call and steps around it from the focused widget.
 */
#include "widgets/ReadingOrder.h"

#include <QApplication>
#include <QLayout>
#include <QWidget>

namespace ReadingOrder {

namespace {

void layoutWidgets(QLayout *layout, QList<QWidget *> &out)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *widget = item->widget())
            out.append(widget);
        else if (QLayout *inner = item->layout())
            layoutWidgets(inner, out);
    }
}

// A widget's children as they read: those its layout places, in the
// layout's order, then the others in the order they were made.
QList<QWidget *> childrenInOrder(QWidget *widget)
{
    QList<QWidget *> ordered;
    if (QLayout *layout = widget->layout())
        layoutWidgets(layout, ordered);
    for (QObject *child : widget->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (w && !ordered.contains(w))
            ordered.append(w);
    }
    return ordered;
}

void collect(QWidget *root, QWidget *widget, QList<QWidget *> &out)
{
    for (QWidget *child : childrenInOrder(widget)) {
        // Skipped along with everything under them: widgets another parent owns, separate windows,
        // and widgets hidden relative to root.
        if (child->parentWidget() != widget || child->isWindow() || !child->isVisibleTo(root))
            continue;
        if (child->isEnabled() && (child->focusPolicy() & Qt::TabFocus) && !child->focusProxy())
            out.append(child);
        collect(root, child, out);
    }
}

} // namespace

QList<QWidget *> stops(QWidget *root)
{
    QList<QWidget *> out;
    collect(root, root, out);
    return out;
}

bool moveFocus(QWidget *root, bool next)
{
    const QList<QWidget *> order = stops(root);
    const qsizetype at = order.indexOf(QApplication::focusWidget());
    if (at < 0 || order.size() < 2)
        return false;
    // Adding size - 1 steps back without going negative: from stop 0 of 3, the previous is (0 + 2)
    // % 3 = 2, the last.
    const qsizetype to = (at + (next ? 1 : order.size() - 1)) % order.size();
    order.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace ReadingOrder
