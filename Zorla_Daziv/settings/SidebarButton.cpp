#include "settings/SidebarButton.h"

#include "l10n/TextLookup.h"
#include "widgets/HoverFade.h"
#include "widgets/PageFonts.h"
#include "widgets/Palette.h"
#include "widgets/SymbolIcon.h"

#include <QPainter>
#include <QStyle>
#include <QSignalBlocker>
#include <QPainterPath>

namespace {
constexpr int barWidth = 2;
constexpr int barHeight = 16;
constexpr int barGap = 6;
constexpr int iconFrame = 20;
constexpr int titleGap = 6;
constexpr int verticalPadding = 6;
constexpr int trailingPadding = 8;
constexpr int fontPixels = 12;
} // namespace

SidebarButton::SidebarButton(const SettingsPaneEntry &pane, bool selected, std::function<void()> action,
                             std::function<bool()> reduceMotion, QWidget *parent)
    : QAbstractButton(parent)
    , m_pane(pane)
    , m_hover(new HoverFade(this, 150, std::move(reduceMotion)))
{
    const QString title = localized(pane.titleKeyText());
    setText(title);
    setToolTip(title);
    setAccessibleName(title);
    setObjectName(QStringLiteral("settings-tab-") + pane.idText());
    setCheckable(true);
    // Arrow keys move between the rows and choose the pane, like a tab bar.
    setAutoExclusive(true);
    setChecked(selected);
    setFont(PageFonts::sized(this, fontPixels));
    setFocusPolicy(Qt::StrongFocus);
    // A title longer than the sidebar is wide takes a second line, never
    // an ellipsis: the row grows to its height at the sidebar's width.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_Hover);
    // Becoming checked is the choice, however it came: a click, an arrow
    // key, or a screen reader's toggle action (which does not click). The
    // chosen row takes the focus as a click gives it, so the focus ring and
    // a screen reader's current item follow a choice made by its action too.
    connect(this, &QAbstractButton::toggled, this, [this, action = std::move(action)](bool checked) {
        if (!checked)
            return;
        setFocus(Qt::OtherFocusReason);
        if (action)
            action();
    });
}

void SidebarButton::setSelected(bool selected)
{
    // Told by the view: no choice to announce back.
    const QSignalBlocker quiet(this);
    setChecked(selected);
    update();
}

void SidebarButton::nextCheckState()
{
    // A click selects; it never deselects. The view sets the state.
    setChecked(true);
}

namespace {

constexpr int titleStart = barWidth + barGap + iconFrame + titleGap;
constexpr int titleFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

} // namespace

QRect SidebarButton::titleRect(int width) const
{
    const QFontMetrics metrics(font());
    const int textWidth = std::max(1, width - titleStart - trailingPadding);
    return metrics.boundingRect(QRect(0, 0, textWidth, 10000), titleFlags, text());
}

QSize SidebarButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int width = titleStart + metrics.horizontalAdvance(text()) + trailingPadding;
    // At the width it is laid out at: its title wrapped there.
    return {width, heightForWidth(this->width() > 0 ? this->width() : width)};
}

QSize SidebarButton::minimumSizeHint() const
{
    return {titleStart + trailingPadding, sizeHint().height()};
}

int SidebarButton::heightForWidth(int width) const
{
    const QFontMetrics metrics(font());
    const int content = std::max({metrics.height(), barHeight, SymbolIcon::glyphSize(fontPixels)});
    return std::max(content, titleRect(width).height()) + 2 * verticalPadding;
}

QColor SidebarButton::background(const QPalette &palette, bool selected, qreal hover)
{
    if (selected) {
        QColor tint = SystemColors::accent(palette);
        tint.setAlphaF(0.10f);
        return tint;
    }
    if (hover > 0) {
        QColor tint = SystemColors::primary(palette);
        tint.setAlphaF(float(0.06 * hover));
        return tint;
    }
    return Qt::transparent;
}

void SidebarButton::enterEvent(QEnterEvent *event)
{
    m_hover->setHovered(true);
    QAbstractButton::enterEvent(event);
}

void SidebarButton::leaveEvent(QEvent *event)
{
    m_hover->setHovered(false);
    QAbstractButton::leaveEvent(event);
}

bool SidebarButton::isHovered() const
{
    return m_hover->isHovered();
}

qreal SidebarButton::hoverAmount() const
{
    return m_hover->amount();
}

void SidebarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const bool selected = isChecked();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, background(pal, selected, m_hover->amount()));
    if (isDown()) {
        QColor pressed = SystemColors::gray();
        pressed.setAlphaF(0.12f);
        painter.fillPath(shape, pressed);
    }
    const QColor tint = selected ? SystemColors::accent(pal) : SystemColors::primary(pal);
    // Laid out left to right, then mirrored for a right-to-left language.
    const auto visual = [this](const QRect &r) { return QStyle::visualRect(layoutDirection(), rect(), r); };
    int x = 0;
    if (selected) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(visual(QRect(x, (height() - barHeight) / 2, barWidth, barHeight))), 1, 1);
        painter.fillPath(bar, tint);
    }
    x += barWidth + barGap;
    const int glyph = SymbolIcon::glyphSize(fontPixels);
    painter.drawPixmap(visual(QRect(x + (iconFrame - glyph) / 2, (height() - glyph) / 2, glyph, glyph)).topLeft(),
                       SymbolIcon::pixmap(m_pane.symbolName(), glyph, tint, devicePixelRatioF()));
    x += iconFrame + titleGap;
    painter.setPen(tint);
    painter.setFont(font());
    const QRect textRect = visual(QRect(x, 0, std::max(0, width() - x - trailingPadding), height()));
    // Wrapped, not cut: the row is as tall as its title needs.
    painter.setLayoutDirection(layoutDirection());
    painter.drawText(textRect, titleFlags, text());
    if (hasFocus()) {
        painter.setPen(QPen(SystemColors::accent(pal), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    }
}
