#include "popover/FooterIconButton.h"

#include "popover/Palette.h"
#include "popover/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

FooterIconButton::FooterIconButton(const QString &icon, const QString &label, bool active, std::function<void()> action,
                                   std::function<bool()> reduceMotion, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_active(active)
    , m_reduceMotion(std::move(reduceMotion))
    , m_fade(new QVariantAnimation(this))
{
    setToolTip(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(28);
    m_fade->setDuration(120);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_highlight = value.toReal();
        update();
    });
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QSize FooterIconButton::sizeHint() const
{
    return {40, 28};
}

void FooterIconButton::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void FooterIconButton::leaveEvent(QEvent *event)
{
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void FooterIconButton::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    const qreal target = hovered ? 1.0 : 0.0;
    m_fade->stop();
    if (m_reduceMotion && m_reduceMotion()) {
        m_highlight = target;
        update();
        return;
    }
    m_fade->setStartValue(m_highlight);
    m_fade->setEndValue(target);
    m_fade->start();
}

void FooterIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    if (m_highlight > 0) {
        QColor fill = SystemColors::gray();
        fill.setAlphaF(float(0.12 * m_highlight));
        painter.fillPath(shape, fill);
    }
    if (isDown()) {
        QColor pressed = SystemColors::gray();
        pressed.setAlphaF(0.12f);
        painter.fillPath(shape, pressed);
    }
    const QPalette &pal = palette();
    const QColor tint = m_active ? SystemColors::accent(pal) : m_hovered ? SystemColors::primary(pal)
                                                                       : SystemColors::secondary(pal);
    const int glyph = SymbolIcon::glyphSize(12);
    painter.drawPixmap((width() - glyph) / 2, (height() - glyph) / 2,
                       SymbolIcon::pixmap(m_icon, glyph, tint, devicePixelRatioF()));
    if (hasFocus()) {
        painter.setPen(QPen(SystemColors::accent(pal), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
}
