/*
 * A capsule label sized from its text in a 9-pixel medium form of the widget's font, plus fixed
 * padding. Painting fills the capsule with the colour at 12 % of its own alpha and draws the text
 * in the full colour. A new text also asks for layout again; a new colour only repaints.
 */
#include "widgets/TagChip.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int paddingX = 6;
constexpr int paddingY = 2;
} // namespace

TagChip::TagChip(const QString &text, const DynamicColor &color, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText(text);
}

void TagChip::setText(const QString &text)
{
    m_text = text;
    setAccessibleName(text);
    // The size hint depends on the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void TagChip::setColor(const DynamicColor &color)
{
    m_color = color;
    update();
}

QFont TagChip::chipFont() const
{
    QFont f = font();
    f.setPixelSize(9);
    f.setWeight(QFont::Medium);
    return f;
}

QSize TagChip::sizeHint() const
{
    const QFontMetrics metrics(chipFont());
    return {metrics.horizontalAdvance(m_text) + 2 * paddingX, metrics.height() + 2 * paddingY};
}

void TagChip::changeEvent(QEvent *event)
{
    // chipFont starts from font(), so a font change alters the size hint too.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

void TagChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_color.resolve(this);
    QColor background = color;
    // Scaled from the colour's own alpha: a half-transparent colour gives a 6 % background.
    background.setAlphaF(color.alphaF() * 0.12f);
    const QRectF box(rect());
    QPainterPath capsule;
    // A radius of half the height makes both ends fully round: a chip 15 high gets 7.5.
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, background);
    painter.setFont(chipFont());
    painter.setPen(color);
    // The horizontal padding is taken off the box, so centred text keeps clear of the rounded
    // ends.
    painter.drawText(box.adjusted(paddingX, 0, -paddingX, 0), Qt::AlignCenter | Qt::TextSingleLine, m_text);
}
