/*
 * Builds PillButton looks for level chips, service chips and menu buttons. Their colours are
 * functions, not fixed values, so each one is resolved against the widget when it is drawn.
 */
#include "widgets/ChipLooks.h"

#include "widgets/Palette.h"

namespace ChipLooks {

namespace {

// The alpha is applied once, here; the lambda only resolves the tinted colour for each widget.
PillButton::ColorOf tint(DynamicColor color, qreal alpha)
{
    return [color = color.withAlpha(alpha)](const QWidget *w) { return color.resolve(w); };
}

// Reads the system grey on every call and sets the alpha on that copy; the widget is ignored.
PillButton::ColorOf gray(qreal alpha)
{
    return [alpha](const QWidget *) {
        QColor color = SystemColors::gray();
        color.setAlphaF(alpha);
        return color;
    };
}

} // namespace

PillButton::Look levelChip(bool selected)
{
    PillButton::Look look;
    look.textPixelSize = 9;
    look.textWeight = QFont::Medium;
    look.padding = {6, 2, 6, 2};
    look.background = selected ? tint(Palette::blue(), 0.15) : gray(0.15);
    return look;
}

PillButton::Look serviceChip(bool selected)
{
    PillButton::Look look;
    look.textPixelSize = 10;
    look.textWeight = selected ? QFont::DemiBold : QFont::Normal;
    look.padding = {8, 3, 8, 3};
    look.background = selected ? tint(Palette::blue(), 1.0) : gray(0.12);
    if (selected) {
        // Only a selected service chip overrides the text colour.
        look.foreground = [](const QWidget *w) { return Palette::onFill().resolve(w); };
    }
    return look;
}

PillButton::Look menuButton(qreal radius, bool active, bool borderWhenActive)
{
    PillButton::Look look;
    look.textPixelSize = 11;
    look.textWeight = QFont::Medium;
    look.trailing = QStringLiteral("chevron.down");
    look.trailingPixelSize = 8;
    look.trailingForeground = [](const QWidget *w) { return SystemColors::secondary(w->palette()); };
    look.padding = {8, 4, 8, 4};
    look.radius = radius;
    // Active with a border: a 0.15 blue tint and a 0.4 blue border. Active without one: a 0.1 tint
    // and no border. Inactive: 0.1 grey.
    look.background = active ? tint(Palette::blue(), borderWhenActive ? 0.15 : 0.1) : gray(0.1);
    if (active && borderWhenActive)
        look.border = tint(Palette::blue(), 0.4);
    return look;
}

} // namespace ChipLooks
