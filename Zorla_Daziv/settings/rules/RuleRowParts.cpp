/*
 * Paints three small pieces of a rule row by hand: an on/off dot, a tinted capsule badge with a
 * symbol and text, and a strip of symbols. The badge and the strip work out sizeHint from the same
 * spacing their paintEvent uses (5 px padding and a 2 px gap in the badge, 4 px between glyphs in
 * the strip). A change to one must be matched in the other.
 */
#include "settings/rules/RuleRowParts.h"

#include "settings/SettingsLabel.h"
#include "widgets/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>

#include <utility>

StatusDot::StatusDot(bool on, QWidget *parent)
    : QWidget(parent)
    , m_on(on)
{
    setFixedSize(8, 8);
}

void StatusDot::setOn(bool on)
{
    // std::exchange returns the old value, so the widget repaints only when the state actually
    // changes.
    if (std::exchange(m_on, on) != on)
        update();
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_on ? Palette::green().resolve(this) : SystemColors::gray());
    painter.drawEllipse(QRectF(rect()));
}

RuleBadge::RuleBadge(const QString &symbol, const QString &text, DynamicColor color, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_text(text)
    , m_color(color)
{
    setFont(SettingsFonts::sized(this, 9, QFont::DemiBold));
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize RuleBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int glyph = SymbolIcon::glyphSize(8);
    // Width is the left pad, glyph, gap, text advance and right pad; height is the taller of glyph
    // and line, plus 2. For example, a 9 px glyph with 30 px of text gives 5+9+2+30+5 = 51.
    return {5 + glyph + 2 + metrics.horizontalAdvance(m_text) + 5, std::max(glyph, metrics.height()) + 2};
}

void RuleBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    // A corner radius of half the height gives the capsule round ends.
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(capsule, m_color.withAlpha(0.15).resolve(this));
    const QColor tint = m_color.resolve(this);
    const int glyph = SymbolIcon::glyphSize(8);
    painter.drawPixmap(5, (height() - glyph) / 2, SymbolIcon::pixmap(m_symbol, glyph, tint, devicePixelRatioF()));
    painter.setPen(tint);
    painter.drawText(rect().adjusted(5 + glyph + 2, 0, -5, 0), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

SymbolStrip::SymbolStrip(const QStringList &symbols, int pixelSize, const QString &accessibleText, QWidget *parent)
    : QWidget(parent)
    , m_symbols(symbols)
    , m_glyph(SymbolIcon::glyphSize(pixelSize))
{
    setAccessibleName(accessibleText);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SymbolStrip::sizeHint() const
{
    const int count = int(m_symbols.size());
    // Three symbols with 12 px glyphs give 3*12 + 2*4 = 44. An empty list is 0 wide and adds no
    // negative gap.
    return {count == 0 ? 0 : count * m_glyph + (count - 1) * 4, m_glyph};
}

void SymbolStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = SystemColors::secondary(palette());
    int x = 0;
    for (const QString &symbol : m_symbols) {
        painter.drawPixmap(x, (height() - m_glyph) / 2, SymbolIcon::pixmap(symbol, m_glyph, tint, devicePixelRatioF()));
        x += m_glyph + 4;
    }
}

