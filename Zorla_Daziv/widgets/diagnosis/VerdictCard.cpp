/*
 * Builds a card for a diagnosis verdict from its signal's look. The glyph and a bold, wrapping
 * summary sit in one row, both tinted in that colour, with the detail below in the placeholder
 * colour. The constructor keeps the colour for paintEvent, which fills the card with it as a faint
 * rounded background. It keeps the symbol name only so that it can be read back.
 */
#include "widgets/diagnosis/VerdictCard.h"

#include "widgets/diagnosis/PlainLabel.h"
#include "widgets/diagnosis/StatusLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

VerdictCard::VerdictCard(const DiagnosticVerdict &verdict, QWidget *parent) : QWidget(parent)
{
    const StatusLook look = StatusLook::of(verdict.signal);
    m_color = look.color;
    m_symbol = look.symbol;
    setObjectName(QStringLiteral("verdictCard"));
    // The card takes the full width of its row, and its height grows from its hint as the wrapped
    // text needs.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    auto *symbol = PlainLabel::make(look.glyph, 13, this);
    auto *summary = PlainLabel::make(verdict.summary, 13, this);
    summary->setObjectName(QStringLiteral("verdictSummary"));
    QFont bold = summary->font();
    bold.setWeight(QFont::DemiBold);
    summary->setFont(bold);
    summary->setWordWrap(true);
    PlainLabel::tint(symbol, look.color);
    PlainLabel::tint(summary, look.color);
    auto *detail = PlainLabel::make(verdict.detail, 11, this);
    detail->setObjectName(QStringLiteral("verdictDetail"));
    detail->setWordWrap(true);
    detail->setForegroundRole(QPalette::PlaceholderText);

    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    // The glyph is held to the top, so it stays beside the first line when the summary wraps;
    // stretch 1 gives the summary the rest of the row.
    top->addWidget(symbol, 0, Qt::AlignTop);
    top->addWidget(summary, 1);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    column->addLayout(top);
    column->addWidget(detail);
}

void VerdictCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_color;
    // An alpha of 0.08 keeps the fill a faint wash behind the tinted text rather than a solid
    // block.
    fill.setAlphaF(0.08);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(path, fill);
}
