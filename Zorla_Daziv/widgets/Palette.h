#pragma once

#include <QColor>

class QPalette;
class QWidget;

// A colour with a light and a dark value. Nothing is resolved ahead of time:
// the widget that draws picks the value for its own palette, so a view given
// a dark palette inside a light window draws the dark values, and an
// appearance change shows at the next paint.
struct DynamicColor {
    QColor light;
    QColor dark;

    QColor resolve(bool darkAppearance) const;
    QColor resolve(const QPalette &palette) const;
    QColor resolve(const QWidget *widget) const;
    // The same pair at an opacity; it applies to whichever value is picked.
    DynamicColor withAlpha(qreal alpha) const;
};

// The program's own colours, each a light/dark pair.
namespace Palette {

DynamicColor red();
DynamicColor blue();
DynamicColor green();
DynamicColor orange();
DynamicColor ink();
DynamicColor amber();
DynamicColor slate();
DynamicColor mist();
DynamicColor teal();
DynamicColor surface();
DynamicColor surfaceDim();

// Light value white 0.95, dark value the grey level given.
DynamicColor neutral(double darkWhite);

// Text and symbols drawn on a palette colour as a solid fill: white on the
// deep light values, near-black on the pale dark values, where white would
// not read.
DynamicColor onFill();

// Picks the value for an appearance.
QColor resolve(bool darkAppearance, const QColor &dark, const QColor &light);

// Whether a palette is a dark one (its window colour is dark).
bool isDark(const QPalette &palette);

} // namespace Palette

// The hierarchical foreground styles and fills the views use beside the
// palette, derived from the widget's own palette.
namespace SystemColors {

QColor primary(const QPalette &palette);
QColor secondary(const QPalette &palette);
QColor tertiary(const QPalette &palette);
QColor quaternaryFill(const QPalette &palette);
QColor accent(const QPalette &palette);
QColor gray();

} // namespace SystemColors
