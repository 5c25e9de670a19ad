/*
 * A checkable button that draws a symbol glyph, then after a fixed gap a small switch track.
 * sizeHint and paintEvent share the same constants, so the painted parts fit the hinted size.
 */
#include "widgets/MiniSwitch.h"

#include "widgets/Palette.h"
#include "widgets/SwitchTrack.h"
#include "widgets/SymbolIcon.h"

#include <QPainter>

namespace {
constexpr int trackWidth = 22;
constexpr int trackHeight = 12;
constexpr int spacing = 4;
constexpr int symbolPixelSize = 9;
} // namespace

MiniSwitch::MiniSwitch(const QString &symbol, const QString &help, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setCheckable(true);
    setToolTip(help);
    setAccessibleName(help);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize MiniSwitch::sizeHint() const
{
    const int glyph = SymbolIcon::glyphSize(symbolPixelSize);
    // With a glyph of 10 pixels the hint is 10 + 4 + 22 + 2 = 38 wide and max(10, 12) + 2 = 14
    // high.
    return {glyph + spacing + trackWidth + 2, std::max(glyph, trackHeight) + 2};
}

void MiniSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int glyph = SymbolIcon::glyphSize(symbolPixelSize);
    painter.drawPixmap(0, (height() - glyph) / 2,
                       SymbolIcon::pixmap(m_symbol, glyph, SystemColors::primary(palette()), devicePixelRatioF()));
    // The track starts after the glyph and the gap and is centred vertically in floating point,
    // while the glyph's top is rounded down by integer division.
    const QRectF track(glyph + spacing, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
    SwitchTrack::paint(painter, track, {1.0, 0.2}, *this);
}
