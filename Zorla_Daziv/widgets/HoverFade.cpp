/*
 * Fades a hover amount between 0 and 1 with an animation owned by this object, which is the
 * widget's child; each step stores the value and repaints the widget.
 */
#include "widgets/HoverFade.h"

#include <QVariantAnimation>
#include <QWidget>

HoverFade::HoverFade(QWidget *widget, int durationMs, std::function<bool()> reduceMotion)
    : QObject(widget), m_widget(widget), m_reduceMotion(std::move(reduceMotion)), m_fade(new QVariantAnimation(this))
{
    m_fade->setDuration(durationMs);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_amount = value.toReal();
        m_widget->update();
    });
}

void HoverFade::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    const qreal target = hovered ? 1.0 : 0.0;
    // Stopping first and starting from m_amount lets a reversal mid-fade go back from the amount
    // reached.
    m_fade->stop();
    if (m_reduceMotion && m_reduceMotion()) {
        m_amount = target;
        m_widget->update();
        return;
    }
    m_fade->setStartValue(m_amount);
    m_fade->setEndValue(target);
    m_fade->start();
}
