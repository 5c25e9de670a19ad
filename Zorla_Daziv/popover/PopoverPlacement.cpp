#include "popover/PopoverPlacement.h"

#include <algorithm>

namespace PopoverPlacement {

namespace {

// Inside [low, high - length]; a popover larger than the space sticks to low.
int clampStart(int start, int length, int low, int highExclusive)
{
    return std::max(low, std::min(start, highExclusive - length));
}

} // namespace

QPoint place(const QRect &anchor, const QSize &size, const QRect &screen, const QRect &available)
{
    const int x = anchor.center().x() - size.width() / 2;
    const bool panelAtTop = anchor.center().y() < screen.center().y();
    const int y = panelAtTop ? anchor.bottom() + 1 + gap : anchor.top() - gap - size.height();
    return {clampStart(x, size.width(), available.left(), available.right() + 1),
            clampStart(y, size.height(), available.top(), available.bottom() + 1)};
}

} // namespace PopoverPlacement
