#include "settings/SettingsLabel.h"

#include "widgets/PageFonts.h"
#include "widgets/Palette.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

SettingsLabel::SettingsLabel(const QString &text, const QFont &font, ColorOf color, QWidget *parent)
    : QLabel(parent)
    , m_color(std::move(color))
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    applyColor();
}

void SettingsLabel::setColor(ColorOf color)
{
    m_color = std::move(color);
    applyColor();
}

void SettingsLabel::setElided(bool elided)
{
    m_elided = elided;
    setWordWrap(false);
    setToolTip(elided ? text() : QString());
    updateGeometry();
    update();
}

QSize SettingsLabel::sizeHint() const
{
    if (!m_elided)
        return QLabel::sizeHint();
    // Drawn on one line, so a text with line breaks (a start command) is
    // as tall as any other.
    return {QLabel::sizeHint().width(), oneLineHeight()};
}

QSize SettingsLabel::minimumSizeHint() const
{
    if (!m_elided)
        return QLabel::minimumSizeHint();
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, oneLineHeight()};
}

int SettingsLabel::oneLineHeight() const
{
    const QMargins margins = contentsMargins();
    return fontMetrics().height() + margins.top() + margins.bottom() + 2 * margin();
}

void SettingsLabel::paintEvent(QPaintEvent *event)
{
    if (!m_elided) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // In the label's own direction (left to right for a command or a path,
    // LeftToRight::keep): a painter takes the application's.
    painter.setLayoutDirection(layoutDirection());
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = contentsRect();
    // Outside text is drawn as it is: no markup, no mnemonics.
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    painter.drawText(area, int(alignment()) | Qt::TextSingleLine,
                     fontMetrics().elidedText(line, Qt::ElideRight, area.width()));
}

void SettingsLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyColor();
}

void SettingsLabel::applyColor()
{
    if (!m_color)
        return;
    // The colour comes from the surroundings, not from this label's own
    // palette, which holds the last colour set here.
    const QPalette surrounding = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    const QColor color = m_color(surrounding);
    if (palette().color(QPalette::WindowText) == color && palette().isBrushSet(QPalette::Active, QPalette::WindowText))
        return;
    QPalette own = palette();
    own.setColor(QPalette::WindowText, color);
    own.setColor(QPalette::Text, color);
    setPalette(own);
}

SettingsLabel::ColorOf SettingsLabel::primary()
{
    return [](const QPalette &palette) { return SystemColors::primary(palette); };
}

SettingsLabel::ColorOf SettingsLabel::secondary()
{
    return [](const QPalette &palette) { return SystemColors::secondary(palette); };
}

SettingsLabel::ColorOf SettingsLabel::tertiary()
{
    // Readable small print: the tertiary style is for decoration, too faint
    // for the help lines that use it.
    return [](const QPalette &palette) {
        QColor color = SystemColors::primary(palette);
        color.setAlphaF(0.45f);
        return color;
    };
}

namespace SettingsFonts {

QFont title2(const QWidget *widget)
{
    return PageFonts::sized(widget, 17, QFont::Bold);
}

QFont headline(const QWidget *widget)
{
    return PageFonts::sized(widget, 13, QFont::DemiBold);
}

QFont subheadline(const QWidget *widget)
{
    return PageFonts::sized(widget, 11);
}

QFont caption(const QWidget *widget)
{
    return PageFonts::sized(widget, 10);
}

QFont sized(const QWidget *widget, int pixelSize, QFont::Weight weight)
{
    return PageFonts::sized(widget, pixelSize, weight);
}

QFont mono(int pixelSize, QFont::Weight weight)
{
    return PageFonts::mono(pixelSize, weight);
}

} // namespace SettingsFonts
