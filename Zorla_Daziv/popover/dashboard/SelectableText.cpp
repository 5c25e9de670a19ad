#include "popover/dashboard/SelectableText.h"

#include <QApplication>
#include <QEvent>

SelectableText::SelectableText(const QFont &font, ColorOf color, QWidget *parent)
    : QLabel(parent)
    , m_color(std::move(color))
{
    setFont(font);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::IBeamCursor);
    applyColor();
}

void SelectableText::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyColor();
    if (event->type() == QEvent::LayoutDirectionChange)
        applyAlignment();
}

void SelectableText::alignAtReadingStart()
{
    m_atReadingStart = true;
    applyAlignment();
}

void SelectableText::applyAlignment()
{
    if (!m_atReadingStart)
        return;
    // Absolute: a plain left would be taken as the start of the text's own
    // direction, the left for a Latin name on a right-to-left page.
    const Qt::Alignment edge = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    const Qt::Alignment wanted = (alignment() & ~Qt::AlignHorizontal_Mask) | Qt::AlignAbsolute | edge;
    if (alignment() != wanted)
        setAlignment(wanted);
}

void SelectableText::applyColor()
{
    if (m_applying || !m_color)
        return;
    m_applying = true;
    // The colour derives from the surrounding palette, not from our own,
    // which holds the colour set last time.
    const QPalette source = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    QPalette own = palette();
    const QColor color = m_color(source);
    if (own.color(QPalette::WindowText) != color) {
        own.setColor(QPalette::WindowText, color);
        own.setColor(QPalette::Text, color);
        setPalette(own);
    }
    m_applying = false;
}
