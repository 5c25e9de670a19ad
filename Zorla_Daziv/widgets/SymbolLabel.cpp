/*
 * Paints one symbol centred in the widget, sized like a glyph beside text of the given pixel size.
 * The colour function is called with the label at every paint.
 */
#include "widgets/SymbolLabel.h"

#include "widgets/SymbolIcon.h"

#include <QPainter>

SymbolLabel::SymbolLabel(const QString &symbol, int pixelSize, ColorOf color, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_glyph(SymbolIcon::glyphSize(pixelSize))
    , m_color(std::move(color))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize SymbolLabel::sizeHint() const
{
    return {m_glyph, m_glyph};
}

void SymbolLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap((width() - m_glyph) / 2, (height() - m_glyph) / 2,
                       SymbolIcon::pixmap(m_symbol, m_glyph, m_color(this), devicePixelRatioF()));
}
