/*
 * Colour pairs for light and dark appearance, and foreground shades taken from a palette. A
 * DynamicColor stores both values and picks one at resolve time by asking Palette::isDark about
 * the given palette or the widget's palette. The Palette functions build pairs from hue,
 * saturation and brightness, and SystemColors reads the WindowText, Highlight and Window colours
 * of the palette passed in.
 */
#include "widgets/Palette.h"

#include <QPalette>
#include <QWidget>

namespace {

QColor hsb(int hueDegrees, double saturation, double brightness)
{
    // Hue is given in degrees and scaled to Qt's 0–1 range, so 212 becomes about 0.589.
    return QColor::fromHsvF(float(hueDegrees / 360.0), float(saturation), float(brightness));
}

QColor white(double level)
{
    return QColor::fromRgbF(float(level), float(level), float(level));
}

QColor withAlpha(QColor color, qreal alpha)
{
    // Multiplies the existing alpha, so a colour already at 0.5 taken at 0.55 ends at 0.275.
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

} // namespace

QColor DynamicColor::resolve(bool darkAppearance) const
{
    return Palette::resolve(darkAppearance, dark, light);
}

QColor DynamicColor::resolve(const QPalette &palette) const
{
    return resolve(Palette::isDark(palette));
}

QColor DynamicColor::resolve(const QWidget *widget) const
{
    return resolve(widget->palette());
}

DynamicColor DynamicColor::withAlpha(qreal alpha) const
{
    // The leading :: reaches the free function that this member's name hides; the pair is
    // brace-built with light first and dark second.
    return {::withAlpha(light, alpha), ::withAlpha(dark, alpha)};
}

namespace Palette {

DynamicColor red() { return {hsb(349, 1.00, 0.70), hsb(349, 0.52, 0.85)}; }
DynamicColor blue() { return {hsb(212, 0.80, 0.68), hsb(207, 0.30, 0.97)}; }
DynamicColor green() { return {hsb(142, 0.76, 0.61), hsb(142, 0.62, 0.78)}; }
DynamicColor orange() { return {hsb(26, 1.00, 1.00), hsb(36, 0.70, 1.00)}; }
DynamicColor ink() { return {hsb(216, 0.85, 0.62), hsb(180, 0.05, 0.92)}; }
DynamicColor amber() { return {hsb(38, 0.92, 0.96), hsb(38, 0.85, 1.00)}; }
DynamicColor slate() { return {hsb(199, 0.18, 0.39), hsb(198, 0.16, 0.92)}; }
DynamicColor mist() { return {hsb(200, 0.15, 0.92), white(0.28)}; }
DynamicColor teal() { return {hsb(187, 0.85, 0.78), hsb(187, 0.50, 0.95)}; }
DynamicColor surface() { return neutral(0.12); }
DynamicColor surfaceDim() { return neutral(0.07); }

DynamicColor neutral(double darkWhite)
{
    return {white(0.95), white(darkWhite)};
}

DynamicColor onFill()
{
    return {QColor(Qt::white), QColor(18, 18, 20)};
}

// Takes dark before light, the reverse of DynamicColor's member order.
QColor resolve(bool darkAppearance, const QColor &dark, const QColor &light)
{
    return darkAppearance ? dark : light;
}

bool isDark(const QPalette &palette)
{
    // A window colour with lightness 0.3 counts as dark; exactly 0.5 counts as light.
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

} // namespace Palette

namespace SystemColors {

QColor primary(const QPalette &palette)
{
    return palette.color(QPalette::WindowText);
}

QColor secondary(const QPalette &palette)
{
    return withAlpha(palette.color(QPalette::WindowText), 0.55);
}

QColor tertiary(const QPalette &palette)
{
    return withAlpha(palette.color(QPalette::WindowText), 0.28);
}

QColor quaternaryFill(const QPalette &palette)
{
    // A faint fill that stays visible on either background.
    return Palette::isDark(palette) ? QColor(118, 118, 128, 46) : QColor(116, 116, 128, 20);
}

QColor accent(const QPalette &palette)
{
    return palette.color(QPalette::Highlight);
}

QColor gray()
{
    return QColor(142, 142, 147);
}

} // namespace SystemColors
