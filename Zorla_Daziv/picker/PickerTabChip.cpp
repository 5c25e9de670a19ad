/*
 * Draws the picker's tab chips by hand and gives screen readers a page-tab view of them. The chip
 * is a checkable button: paintEvent lays out symbol, title and optional count on a rounded
 * capsule, and sizeHint measures the same pieces with the same constants. An accessibility
 * factory, installed once by whichever chip or bar is made first, maps the two class names to a
 * tab interface that reports selection and to a tab-list interface.
 */
#include "picker/PickerTabChip.h"

#include "widgets/PageFonts.h"
#include "widgets/Palette.h"
#include "widgets/SymbolIcon.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {
// Point sizes and pixel gaps shared by sizeHint and paintEvent, so changing one changes both.
constexpr int symbolSize = 8;
constexpr int titleSize = 9;
constexpr int countSize = 8;
constexpr int spacing = 3;
constexpr int padX = 8;
constexpr int padY = 4;
// Presents a chip as a selectable page tab whose selected state follows isChecked, with a press
// action that clicks it.
class TabAccessible : public QAccessibleWidget
{
public:
    explicit TabAccessible(PickerTabChip *chip)
        : QAccessibleWidget(chip, QAccessible::PageTab)
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = chip()->isChecked();
        return state;
    }
    // The press action is listed first, ahead of the base widget's actions.
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction())
            chip()->click();
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    PickerTabChip *chip() const { return static_cast<PickerTabChip *>(widget()); }
};

} // namespace

void PickerTabChip::installAccessibleFactory()
{
    // A function-local static runs the lambda only on the first call, so the factory is installed
    // once however many chips and bars are made.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

PickerTabBar::PickerTabBar(QWidget *parent)
    : QWidget(parent)
{
    // Before anything asks a screen reader's question about the bar.
    PickerTabChip::installAccessibleFactory();
}

QAccessibleInterface *PickerTabChip::accessibleFactory(const QString &className, QObject *object)
{
    // Non-widgets and other class names get nullptr, which leaves them to Qt's other factories or
    // its default.
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("PickerTabChip"))
        return new TabAccessible(static_cast<PickerTabChip *>(object));
    if (className == QLatin1String("PickerTabBar"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::PageTabList);
    return nullptr;
}

PickerTabChip::PickerTabChip(const QString &symbol, const QString &title, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_title(title)
{
    // Installed here too, since a chip can be made without a bar.
    installAccessibleFactory();
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    updateNames();
}

void PickerTabChip::setCount(std::optional<int> count)
{
    // An unchanged count, including none to none, costs no relayout or repaint.
    if (count == m_count)
        return;
    m_count = count;
    updateNames();
    // The count changes the chip's width, so the layout must ask for the size hint again.
    updateGeometry();
    update();
}

void PickerTabChip::setSelected(bool selected)
{
    setChecked(selected);
    update();
}

QString PickerTabChip::countText() const
{
    // Count 12 gives "(12)"; no count gives an empty string.
    return m_count ? QStringLiteral("(%1)").arg(*m_count) : QString();
}

void PickerTabChip::updateNames()
{
    // The button text and accessible name carry the count, as in "All (12)", while paintEvent
    // draws title and count separately.
    setText(m_count ? m_title + QLatin1Char(' ') + countText() : m_title);
    setAccessibleName(text());
}

QSize PickerTabChip::sizeHint() const
{
    const QFontMetrics title(PageFonts::sized(this, titleSize, QFont::DemiBold));
    // The title is measured at DemiBold, the weight it is drawn in when selected, so selecting a
    // chip does not change its size hint.
    int width = SymbolIcon::glyphSize(symbolSize) + spacing + title.horizontalAdvance(m_title);
    if (m_count)
        width += spacing + QFontMetrics(PageFonts::mono(countSize)).horizontalAdvance(countText());
    return {width + 2 * padX, title.height() + 2 * padY};
}

void PickerTabChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the antialiased edge stays inside the widget; a radius of half the
    // height gives fully round ends.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    // Selected chips use blue at 15% alpha. Unselected ones use the system gray at 16% alpha under
    // the mouse and 8% otherwise.
    QColor fill = isChecked() ? Palette::blue().withAlpha(0.15).resolve(this) : SystemColors::gray();
    if (!isChecked())
        fill.setAlphaF(underMouse() ? 0.16f : 0.08f);
    painter.fillPath(capsule, fill);
    if (hasFocus()) {
        painter.setPen(QPen(SystemColors::accent(palette()), 1.5));
        painter.drawPath(capsule);
    }

    const QColor ink = SystemColors::primary(palette());
    int x = padX;
    const int glyph = SymbolIcon::glyphSize(symbolSize);
    painter.drawPixmap(x, (height() - glyph) / 2, SymbolIcon::pixmap(m_symbol, glyph, ink, devicePixelRatioF()));
    x += glyph + spacing;
    const QFont titleFont = PageFonts::sized(this, titleSize, isChecked() ? QFont::DemiBold : QFont::Normal);
    painter.setFont(titleFont);
    painter.setPen(ink);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(m_title);
    // The title box gets one pixel beyond its measured advance.
    painter.drawText(QRect(x, 0, titleWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    if (m_count) {
        x += titleWidth + spacing;
        painter.setFont(PageFonts::mono(countSize));
        painter.setPen(SystemColors::tertiary(palette()));
        // The count takes the rest of the width, in the tertiary colour and a monospaced font.
        painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, countText());
    }
}
