#pragma once

#include "widgets/Palette.h"

#include <QWidget>

// A rounded box tinted with a colour at a low opacity, in either
// appearance: notes, banners, help and error boxes of the panes.
class TintedBox : public QWidget
{
    Q_OBJECT
public:
    TintedBox(DynamicColor color, qreal opacity, qreal radius, QWidget *parent = nullptr);
    void setTint(DynamicColor color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DynamicColor m_color;
    qreal m_opacity;
    qreal m_radius;
};
