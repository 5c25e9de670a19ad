#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the popover goes, as plain geometry so it can be checked without a
// screen. All rectangles are in global logical pixels.
namespace PopoverPlacement {

// The gap between the status item and the popover.
constexpr int gap = 4;

// The top-left corner for a popover of `size` opened from `anchor` (the
// status item's rectangle, or a 1 × 1 rectangle at the pointer). Centred on
// the anchor; below it when the anchor is in the upper half of `screen` (a
// panel at the top), above it otherwise; always inside `available`. A
// popover that changes size is placed again from its anchor, so it comes
// back under the icon when it narrows.
QPoint place(const QRect &anchor, const QSize &size, const QRect &screen, const QRect &available);

} // namespace PopoverPlacement
