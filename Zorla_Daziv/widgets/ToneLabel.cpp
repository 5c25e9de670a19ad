#include "widgets/ToneLabel.h"

#include "widgets/Palette.h"

#include <QPainter>

ToneLabel::ToneLabel(const QFont &font, ColorOf color, QWidget *parent)
    : QWidget(parent)
    , m_color(std::move(color))
{
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ToneLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    // A count that changes every turn must not lay the page out every turn.
    const bool resized = fontMetrics().horizontalAdvance(text) != fontMetrics().horizontalAdvance(m_text);
    m_text = text;
    setAccessibleName(text);
    if (resized)
        updateGeometry();
    update();
}

void ToneLabel::setColor(ColorOf color)
{
    m_color = std::move(color);
    update();
}

void ToneLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void ToneLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elide = mode;
    update();
}

QSize ToneLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return {metrics.horizontalAdvance(m_text) + 1 + margins.left() + margins.right(),
            metrics.height() + margins.top() + margins.bottom()};
}

QSize ToneLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {0, QFontMetrics(font()).height() + margins.top() + margins.bottom()};
}

void ToneLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_color ? m_color(this) : SystemColors::primary(palette()));
    // Outside text is drawn as it is: no markup, no mnemonics.
    QString line = m_text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QRect box = contentsRect();
    QString shown = fontMetrics().elidedText(line, m_elide, box.width());
    // A cut text is one piece in its own direction, so that its "…" stays
    // at its own end: a Latin name in an Arabic window reads "name…".
    if (shown != line)
        shown = QChar(0x2068) + shown + QChar(0x2069);
    painter.drawText(box, int(m_alignment) | Qt::TextSingleLine, shown);
}

ToneLabel::ColorOf ToneLabel::primary()
{
    return [](const QWidget *w) { return SystemColors::primary(w->palette()); };
}

ToneLabel::ColorOf ToneLabel::secondary()
{
    return [](const QWidget *w) { return SystemColors::secondary(w->palette()); };
}

ToneLabel::ColorOf ToneLabel::tertiary()
{
    return [](const QWidget *w) { return SystemColors::tertiary(w->palette()); };
}
