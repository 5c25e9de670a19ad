/*
 * A borderless tool button that paints one tinted symbol centred in a square made of the glyph
 * plus a margin on each side. The glyph size is computed once in the constructor and shared by
 * sizeHint and paintEvent, so the drawn symbol and the requested size agree. The tint is chosen at
 * each paint, so pressed, disabled and focus states need no extra state.
 */
#include "widgets/SymbolButton.h"

#include "widgets/SymbolIcon.h"

#include <QPainter>

SymbolButton::SymbolButton(const QString &symbol, int pixelSize, const QString &help, std::optional<DynamicColor> color,
                           QWidget *parent)
    : QToolButton(parent)
    , m_symbol(symbol)
    , m_glyph(SymbolIcon::glyphSize(pixelSize))
    , m_color(std::move(color))
{
    setToolTip(help);
    setAccessibleName(help);
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

SymbolButton *SymbolButton::tight(const QString &symbol, int pixelSize, const QString &help, QWidget *parent)
{
    auto *button = new SymbolButton(symbol, pixelSize, help, std::nullopt, parent);
    // Set before the button is returned, so its first sizeHint already uses 3: a 12-pixel size
    // gives a 15 glyph and a 21 square instead of 23.
    button->m_margin = 3;
    return button;
}

QSize SymbolButton::sizeHint() const
{
    return {m_glyph + 2 * m_margin, m_glyph + 2 * m_margin};
}

void SymbolButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = m_color ? m_color->resolve(this) : SystemColors::primary(palette());
    if (isDown())
        tint.setAlphaF(0.5f); // a plain button dims while pressed
    // Disabled comes last, so it replaces both the own colour and the pressed dimming.
    if (!isEnabled())
        tint = SystemColors::tertiary(palette());
    painter.drawPixmap((width() - m_glyph) / 2, (height() - m_glyph) / 2,
                       SymbolIcon::pixmap(m_symbol, m_glyph, tint, devicePixelRatioF()));
    if (hasFocus()) {
        painter.setPen(QPen(SystemColors::accent(palette()), 1.5));
        // Inset by half the 1.5 pen so the whole stroke stays inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
}
