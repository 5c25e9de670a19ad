#pragma once

class QWidget;

// What a screen reader needs of every combo box of the program: an item of
// the open list chosen through its action (which only selects it) is the
// combo box's choice, as a click on it is, and the list closes.
namespace AccessibleCombos {

// Told of each widget as it shows (InputConventions' one watch): a combo
// box's list, a window of its own, has its selection watched.
void shown(QWidget *widget);

} // namespace AccessibleCombos
