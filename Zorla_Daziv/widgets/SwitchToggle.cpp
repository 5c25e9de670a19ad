/*
 * Paints a check box as a switch: the track at the left, then an optional symbol, then the label.
 * Every rect is laid out left to right and mirrored through one helper for right-to-left layouts.
 * The label is kept apart from the button text, whose ampersands are doubled, and the accessible
 * name holds the plain label. sizeHint() adds up the widths the paint uses, and label or symbol
 * changes ask for a new layout.
 */
#include "widgets/SwitchToggle.h"

#include "widgets/InertControl.h"
#include "widgets/Palette.h"
#include "widgets/SwitchTrack.h"
#include "widgets/SymbolIcon.h"

#include <QPainter>

namespace {
constexpr int trackWidth = 26;
constexpr int trackHeight = 15;
constexpr int gap = 6;
constexpr int symbolGap = 4;
} // namespace

SwitchToggle::SwitchToggle(const QString &label, QWidget *parent)
    : QCheckBox(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setLabel(label);
}

void SwitchToggle::setLabel(const QString &label)
{
    m_label = label;
    // Doubled, "A&B" still shows as "A&B" instead of underlining the B as a mnemonic.
    setText(QString(label).replace(QLatin1Char('&'), QStringLiteral("&&")));
    setAccessibleName(label);
    updateGeometry();
}

void SwitchToggle::setSymbol(const QString &symbol, int pixelSize, DynamicColor color)
{
    m_symbol = symbol;
    m_symbolPixels = pixelSize;
    m_symbolColor = color;
    updateGeometry();
    update();
}

QSize SwitchToggle::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The track plus 2 pixels on each side. With a glyph of 12 and a 50-pixel label, the width is
    // 30 + 6 + 12 + 4 + 50 + 2 = 104.
    int width = trackWidth + 4;
    if (!m_symbol.isEmpty())
        width += gap + SymbolIcon::glyphSize(m_symbolPixels);
    if (!m_label.isEmpty())
        width += (m_symbol.isEmpty() ? gap : symbolGap) + metrics.horizontalAdvance(m_label) + 2;
    // The taller of the text and the track, plus 2 pixels above and below.
    return {width, std::max(metrics.height(), trackHeight) + 4};
}

QSize SwitchToggle::minimumSizeHint() const
{
    return sizeHint();
}

bool SwitchToggle::hitButton(const QPoint &pos) const
{
    // The whole row, label included, flips the switch.
    return rect().contains(pos);
}

void SwitchToggle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    // Laid out left to right, then mirrored for a right-to-left language.
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    const auto visual = [this, mirrored](const QRectF &r) {
        // Reflects a rect across the width: at x 2 and 26 wide in a 100-wide widget, it lands at x
        // 72.
        return mirrored ? QRectF(width() - r.x() - r.width(), r.y(), r.width(), r.height()) : r;
    };
    const QRectF track = visual(QRectF(2, (height() - trackHeight) / 2.0, trackWidth, trackHeight));
    SwitchTrack::paint(painter, track, {1.5, 0.22}, *this, mirrored);
    int left = 2 + trackWidth + gap;
    if (!m_symbol.isEmpty()) {
        const int glyph = SymbolIcon::glyphSize(m_symbolPixels);
        painter.drawPixmap(visual(QRectF(left, (height() - glyph) / 2, glyph, glyph)).topLeft(),
                           SymbolIcon::pixmap(m_symbol, glyph, m_symbolColor.resolve(pal), devicePixelRatioF()));
        left += glyph + symbolGap;
    }
    QColor textColor = SystemColors::primary(pal);
    if (!InertControl::looksEnabled(this))
        textColor = SystemColors::tertiary(pal);
    painter.setPen(textColor);
    painter.setFont(font());
    // The text takes whatever width remains and is elided to it when the layout gives less than
    // sizeHint().
    const QRect textRect = visual(QRectF(left, 0, std::max(0, width() - left), height())).toRect();
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(m_label, Qt::ElideRight, textRect.width()));
}
