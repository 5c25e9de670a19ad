/*
 * Draws with the Fusion style and takes over only the label of a right-to-left push button that
 * has both an icon and text. Every other element and every other button goes to Fusion unchanged.
 * The label it takes over is laid out as one group, the text then the icon from left to right,
 * centred in what a menu arrow leaves.
 */
#include "widgets/FusionStyle.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionButton>

FusionStyle::FusionStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void FusionStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                              const QWidget *widget) const
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (element != CE_PushButtonLabel || !button || button->direction != Qt::RightToLeft || button->icon.isNull()
        || button->text.isEmpty()) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const bool enabled = button->state & State_Enabled;
    // The icon's image follows the button: disabled, focused (Active) or normal, and its On image
    // while checked.
    const QIcon::Mode mode = !enabled ? QIcon::Disabled
                             : (button->state & State_HasFocus) ? QIcon::Active
                                                                 : QIcon::Normal;
    const QIcon::State state = (button->state & State_On) ? QIcon::On : QIcon::Off;
    const QPixmap pixmap = button->icon.pixmap(button->iconSize, painter->device()->devicePixelRatio(), mode, state);
    const QSize iconSize = pixmap.deviceIndependentSize().toSize();

    // AlignAbsolute keeps left as left, so the text is not mirrored back to the far edge.
    int flags = Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter | Qt::TextSingleLine;
    flags |= proxy()->styleHint(SH_UnderlineShortcut, button, widget) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
    const int spacing = 4;
    QRect area = button->rect;
    // A menu's arrow stands at the button's far end, here its left: the
    // label keeps clear of it, as the button's size leaves room for it.
    if (button->features & QStyleOptionButton::HasMenu)
        area.setLeft(area.left() + proxy()->pixelMetric(PM_MenuButtonIndicator, button, widget));
    const int textWidth = button->fontMetrics.size(Qt::TextShowMnemonic, button->text).width();
    const int groupWidth = iconSize.width() + spacing + textWidth;
    // With an area 100 wide, an icon of 16 and text of 40, the group is 60 and starts 20 in; a
    // group wider than the area starts at its left edge.
    const int left = area.x() + std::max(0, (area.width() - groupWidth) / 2);
    const QRect textRect(left, area.y(), textWidth, area.height());
    const QRect iconRect(QPoint(left + textWidth + spacing, area.y() + (area.height() - iconSize.height()) / 2), iconSize);
    painter->drawPixmap(iconRect, pixmap);
    proxy()->drawItemText(painter, textRect, flags, button->palette, enabled, button->text, QPalette::ButtonText);
}
