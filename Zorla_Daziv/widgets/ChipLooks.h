#pragma once

#include "widgets/PillButton.h"

// The looks of the pages' chips and menu buttons.
namespace ChipLooks {

// A capsule at 9 medium: the blue tint when selected, grey otherwise.
PillButton::Look levelChip(bool selected);
// A capsule at 10: semibold on blue when selected (white text in the light
// appearance, dark text on the dark appearance's pale blue); grey otherwise.
PillButton::Look serviceChip(bool selected);
// A menu button: text at 11 medium and a chevron at 8 on a rounded tint.
// `active` tints it blue with a blue border (the filter menus).
PillButton::Look menuButton(qreal radius, bool active, bool borderWhenActive);

} // namespace ChipLooks
