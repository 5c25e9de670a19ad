#pragma once

#include <QProxyStyle>

// The Fusion style with a push button's label drawn whole in right-to-left
// layouts: Fusion places the text of a button with an icon (the standard
// buttons of dialogs and message boxes, on desktops that give them icons)
// from the far edge, past the button's border, so "إلغاء" shows as "الغ",
// and under the arrow of a button with a menu. Here icon and text are one
// group in the middle of what the arrow leaves, the icon leading.
class FusionStyle : public QProxyStyle
{
    Q_OBJECT
public:
    FusionStyle();

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
};
