#pragma once

#include <QLayout>
#include <QList>

// Widgets in a row from the leading edge, wrapped onto the next line where
// the width ends, each at its own size: a row of chips, or of buttons, that
// never cuts one and never makes its pane wider than the window. An item
// wider than the whole line (a wrapping label) gets the line's width and the
// height it needs for it.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(int spacing, QWidget *parent = nullptr);
    ~FlowLayout() override;

    // A widget kept at the trailing edge of its line (a form's default
    // button), after the leading ones; it wraps like any other.
    void addTrailingWidget(QWidget *widget);
    // Where the items of a line stand when they differ in height: at its
    // top (the default) or its bottom (a button beside a labelled field).
    void setLineAlignment(Qt::Alignment alignment) { m_lineAlignment = alignment; }
    // The items of each line share the room left on it (the segments of a
    // picker), instead of standing at their own width.
    void setFillsLines(bool fills) { m_fillsLines = fills; }

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items in `rect` (or only measures): the height they take.
    int arrange(const QRect &rect, bool place) const;

    QList<QLayoutItem *> m_items;
    QList<const QLayoutItem *> m_trailing;
    int m_spacing;
    Qt::Alignment m_lineAlignment = Qt::AlignTop;
    bool m_fillsLines = false;
};
