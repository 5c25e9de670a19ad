#pragma once

#include <QPalette>

// Every window of the program draws with the Fusion style (FusionStyle) and one of these
// two palettes, so each screen looks the same on every desktop.
namespace AppStyle {

QPalette lightPalette();
QPalette darkPalette();

// Sets the Fusion style (once) and the palette for the effective appearance
// on the application, its tooltips and every open window.
void apply(bool dark);

} // namespace AppStyle
