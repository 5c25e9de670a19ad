#pragma once

#include <QObject>

#include <functional>

class QVariantAnimation;
class QWidget;

// The hover highlight of a painted button: 0 … 1, faded in and out over
// `durationMs` (at once when the desktop asks to reduce motion), repainting
// the widget at each step. The widget forwards its enter and leave events.
class HoverFade : public QObject
{
    Q_OBJECT
public:
    HoverFade(QWidget *widget, int durationMs, std::function<bool()> reduceMotion);

    bool isHovered() const { return m_hovered; }
    qreal amount() const { return m_amount; }
    void setHovered(bool hovered);

private:
    QWidget *m_widget;
    std::function<bool()> m_reduceMotion;
    QVariantAnimation *m_fade;
    bool m_hovered = false;
    qreal m_amount = 0;
};
