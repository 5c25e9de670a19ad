/*
 * Builds one horizontal row for a probe result: a status glyph tinted by its status look, the
 * probe's title in medium weight, a stretch, and the value in an 11-pixel monospace font that the
 * mouse can select. Each label is plain text.
 */
#include "widgets/diagnosis/ProbeRow.h"

#include "network/ProbeResults.h"
#include "widgets/PageFonts.h"
#include "widgets/diagnosis/PlainLabel.h"
#include "widgets/diagnosis/StatusLook.h"

#include <QHBoxLayout>
#include <QLabel>

QWidget *ProbeRow::make(const ProbeResult &probe, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("probeRow"));
    const StatusLook look = StatusLook::of(probe.status);
    // The status's symbol name is kept as a dynamic property on the row, beside its object name.
    row->setProperty("symbol", look.symbol);
    auto *symbol = PlainLabel::make(look.glyph, 12, row);
    PlainLabel::tint(symbol, look.color);
    auto *title = PlainLabel::make(ProbeResult::title(probe.kind), 12, row);
    QFont medium = title->font();
    medium.setWeight(QFont::Medium);
    title->setFont(medium);
    auto *value = PlainLabel::make(ProbeResults::shown(probe), 11, row);
    value->setObjectName(QStringLiteral("probeValue"));
    value->setFont(PageFonts::mono(11));
    // A palette role rather than a fixed colour, so the value's shade follows palette changes.
    value->setForegroundRole(QPalette::PlaceholderText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(symbol);
    layout->addWidget(title);
    // The stretch pushes the value to the far end of the row.
    layout->addStretch(1);
    layout->addWidget(value);
    return row;
}

