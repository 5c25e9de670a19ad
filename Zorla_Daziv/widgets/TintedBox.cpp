/*
 * A rounded rectangle filled with one colour at a fixed opacity, resolved for this widget at each
 * paint. Only the colour can change afterwards, and each change repaints.
 */
#include "widgets/TintedBox.h"

#include <QPainter>
#include <QPainterPath>

TintedBox::TintedBox(DynamicColor color, qreal opacity, qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_opacity(opacity)
    , m_radius(radius)
{
}

void TintedBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(shape, m_color.withAlpha(m_opacity).resolve(this));
}

void TintedBox::setTint(DynamicColor color)
{
    m_color = color;
    update();
}
