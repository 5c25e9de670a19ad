#pragma once

// What a screen reader needs of every combo box of the program: an item of
// the open list chosen through its action (which only selects it) is the
// combo box's choice, as a click on it is, and the list closes.
namespace AccessibleCombos {

// Installs the watch once; later calls do nothing.
void install();

} // namespace AccessibleCombos
