/*
 * A push button whose icon is a symbol in the palette's primary colour, or tertiary while
 * disabled. The icon is rebuilt when the button is made, when the symbol changes, and on palette
 * or enabled changes. A flat button that has the focus gets an accent ring drawn over the base
 * painting.
 */
#include "widgets/SymbolPushButton.h"

#include "widgets/Palette.h"
#include "widgets/SymbolIcon.h"

#include <QEvent>
#include <QPainter>

SymbolPushButton::SymbolPushButton(const QString &symbol, const QString &text, QWidget *parent)
    : QPushButton(text, parent)
    , m_symbol(symbol)
{
    tint();
}

void SymbolPushButton::setSymbol(const QString &symbol)
{
    // An equal symbol returns early, so the three pixmaps are not built again.
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    tint();
}

void SymbolPushButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        tint();
}

void SymbolPushButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (!isFlat() || !hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(SystemColors::accent(palette()), 1.5));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
}

void SymbolPushButton::tint()
{
    setIcon(SymbolIcon::icon(m_symbol, isEnabled() ? SystemColors::primary(palette()) : SystemColors::tertiary(palette())));
}
