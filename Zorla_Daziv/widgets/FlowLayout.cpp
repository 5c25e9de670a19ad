/*
 * Lays items in lines that wrap at the available width. setGeometry calls arrange to place the
 * items and heightForWidth calls it only to measure, so both follow the same rules. Trailing items
 * are kept in both m_items and m_trailing, and takeAt removes an item from both. The layout owns
 * its items and deletes those still held when it is destroyed.
 */
#include "widgets/FlowLayout.h"

#include <QWidget>

FlowLayout::FlowLayout(int spacing, QWidget *parent)
    : QLayout(parent)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

void FlowLayout::addTrailingWidget(QWidget *widget)
{
    addWidget(widget);
    // addWidget goes through addItem, which appends, so the widget's item is the last one.
    m_trailing.append(m_items.constLast());
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    m_trailing.removeAll(item);
    return item;
}

QSize FlowLayout::sizeHint() const
{
    // One line, as wide as every item side by side.
    int width = 0;
    int height = 0;
    for (QLayoutItem *item : m_items) {
        const QSize hint = item->sizeHint();
        // Spacing goes before every item but the first: hints 40 and 60 with spacing 6 give 106.
        width += hint.width() + (width > 0 ? m_spacing : 0);
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

QSize FlowLayout::minimumSize() const
{
    // As narrow as the widest item.
    QSize size;
    for (QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // Positions are mirrored when the parent widget runs right to left.
    const bool rightToLeft = parentWidget() && parentWidget()->isRightToLeft();
    // An item's size on a line `width` wide.
    const auto sizeOf = [width = area.width()](const QLayoutItem *item) {
        QSize size = item->sizeHint();
        if (size.width() > width) {
            size.setWidth(std::max(width, item->minimumSize().width()));
            if (item->hasHeightForWidth())
                size.setHeight(item->heightForWidth(size.width()));
        }
        return size;
    };
    // The items in lines, each line as wide as it can be.
    struct Line {
        QList<QLayoutItem *> items;
        int width = 0;
        int height = 0;
    };
    // Starts with one empty line so that lines.last() is valid for the first item.
    QList<Line> lines(1);
    for (QLayoutItem *item : m_items) {
        // Hidden widgets take neither space nor spacing.
        if (item->isEmpty())
            continue;
        const QSize size = sizeOf(item);
        Line *line = &lines.last();
        // A new line starts only after the current one has an item, so an over-wide item still
        // gets a line. Area 100, spacing 6, line at 60, item 40: 106 > 100 wraps.
        if (!line->items.isEmpty() && line->width + m_spacing + size.width() > area.width()) {
            lines.append(Line());
            line = &lines.last();
        }
        line->width += (line->items.isEmpty() ? 0 : m_spacing) + size.width();
        line->height = std::max(line->height, size.height());
        line->items.append(item);
    }
    int y = 0;
    for (const Line &line : std::as_const(lines)) {
        if (line.items.isEmpty())
            continue;
        if (place) {
            // Leading items from the line's start, trailing ones packed at its end.
            int trailing = -m_spacing;
            for (const QLayoutItem *item : line.items) {
                if (m_trailing.contains(item))
                    trailing += sizeOf(item).width() + m_spacing;
            }
            int x = 0;
            bool atEnd = false;
            // When filling, the width left over on the line is shared among its items.
            int room = m_fillsLines ? std::max(0, area.width() - line.width) : 0;
            for (qsizetype i = 0; i < line.items.size(); ++i) {
                QLayoutItem *item = line.items.at(i);
                QSize size = sizeOf(item);
                // The remaining room is split over the items still to come, so leftovers go to
                // later items: 10 over 3 gives 3, 3 and 4.
                const int share = room / int(line.items.size() - i);
                room -= share;
                size.rwidth() += share;
                if (m_fillsLines)
                    size.setHeight(line.height);
                if (!atEnd && m_trailing.contains(item)) {
                    atEnd = true;
                    // The first trailing item jumps so that the trailing ones end at the line's
                    // end, but never back over the leading ones.
                    x = std::max(x, area.width() - trailing);
                }
                const int top = m_lineAlignment & Qt::AlignBottom ? y + line.height - size.height() : y;
                // In right-to-left, x counts from the right edge.
                const int left = rightToLeft ? area.right() + 1 - x - size.width() : area.left() + x;
                item->setGeometry(QRect(QPoint(left, area.top() + top), size));
                x += size.width() + m_spacing;
            }
        }
        y += line.height + m_spacing;
    }
    const QMargins margins = contentsMargins();
    // Drops the spacing added after the last line; zero when no line has items.
    return std::max(0, y - m_spacing) + margins.top() + margins.bottom();
}
