#pragma once

#include <QList>

class QWidget;

// Tab in the order a page reads: down its layouts, each widget before what
// it holds, so a row made later still comes where it shows (a card added
// while the program runs comes with the other cards, not after the footer).
namespace ReadingOrder {

// The widgets under `root` that Tab stops at, in reading order: shown,
// enabled and taking the focus by Tab.
QList<QWidget *> stops(QWidget *root);

// Moves the focus from the focused widget to the next (or previous) stop
// under `root`, round from the last to the first; false when the focused
// widget is none of them, for the usual chain to handle.
bool moveFocus(QWidget *root, bool next);

} // namespace ReadingOrder
