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
// panel at the top), above it otherwise; always inside `available`.
QPoint place(const QRect &anchor, const QSize &size, const QRect &screen, const QRect &available);

// The popover at `topLeft` changes to `size`: it keeps its left edge where
// it can and moves left only as far as the right edge of `available` needs.
QPoint resize(const QPoint &topLeft, const QSize &size, const QRect &available);

} // namespace PopoverPlacement
