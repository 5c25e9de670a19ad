/*
 * Draws a timeline row straight from the model's entry, left to right with a running x: the dot,
 * the time at its measured width, the chip sized to the rule's name, then the matched text in
 * whatever width is left. sizeHint gives every row the same height whatever the entry.
 */
#include "popover/timeline/TimelineRowDelegate.h"

#include "popover/timeline/TimelineListModel.h"
#include "widgets/HexColor.h"
#include "widgets/LeftToRight.h"
#include "widgets/PageFonts.h"
#include "widgets/Palette.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int horizontalPadding = 8;
constexpr int spacing = 6;
constexpr int dot = 8;
constexpr int chipPaddingX = 4;
constexpr int chipPaddingY = 1;
constexpr int rowSpacing = 2;

QFont chipFont()
{
    QFont font;
    font.setPixelSize(9);
    font.setWeight(QFont::DemiBold);
    return font;
}
} // namespace

QSize TimelineRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The height is the taller of the mono line and the padded chip, at least the dot's 8 px, plus
    // 2 px above and below and the row spacing; the width of 200 is only a hint.
    const int text = std::max(QFontMetrics(PageFonts::mono(9)).height(), QFontMetrics(chipFont()).height() + 2 * chipPaddingY);
    return {200, std::max(text, dot) + 2 * 2 + rowSpacing};
}

void TimelineRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Entries are read through entryAt, so a model of another type draws nothing.
    const auto *model = qobject_cast<const TimelineListModel *>(index.model());
    if (!model)
        return;
    const TimelineEntry &entry = model->entryAt(index.row());
    const QPalette &palette = option.palette;
    painter->save();
    // The row is laid out from the left and what it shows (a time and the
    // matched text, a port, a process id, a command line) is read as written:
    // each text is laid out left to right too, in every language.
    LeftToRight::keep(painter);
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect.adjusted(horizontalPadding, 0, -horizontalPadding, -rowSpacing);
    const int middle = row.center().y();
    int x = row.left();

    painter->setPen(Qt::NoPen);
    painter->setBrush(colorFromHex(entry.colorHex));
    painter->drawEllipse(QRectF(x, middle - dot / 2.0 + 0.5, dot, dot));
    x += dot + spacing;

    const QFont mono = PageFonts::mono(9);
    const QFontMetrics monoMetrics(mono);
    const QString time = TimelineEntry::timeText(entry.timestamp);
    painter->setFont(mono);
    painter->setPen(SystemColors::tertiary(palette));
    // The rectangle is the time's measured width plus one pixel, so the time is drawn at its full
    // width.
    painter->drawText(QRect(x, row.top(), monoMetrics.horizontalAdvance(time) + 1, row.height()), Qt::AlignVCenter, time);
    x += monoMetrics.horizontalAdvance(time) + spacing;

    // The rule's name is never cut: the matched text gives way.
    const QFontMetrics chipMetrics(chipFont());
    QString ruleName = entry.ruleName;
    // Line breaks become spaces so the name fits the single chip line whose width is measured from
    // it.
    ruleName.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QRectF chip(x, middle - chipMetrics.height() / 2.0 - chipPaddingY,
                      chipMetrics.horizontalAdvance(ruleName) + 2 * chipPaddingX, chipMetrics.height() + 2 * chipPaddingY);
    QPainterPath chipShape;
    chipShape.addRoundedRect(chip, 3, 3);
    QColor chipFill = SystemColors::gray();
    chipFill.setAlphaF(0.10f);
    painter->fillPath(chipShape, chipFill);
    painter->setFont(chipFont());
    painter->setPen(SystemColors::secondary(palette));
    painter->drawText(chip, Qt::AlignCenter | Qt::TextSingleLine, ruleName);
    // Truncated to int, the next element starts just after the chip's fractional right edge plus
    // the spacing.
    x = int(chip.right()) + spacing;

    QString matched = entry.matchedText;
    matched.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Clamped to zero when the dot, time and chip already fill the row; elidedText then leaves
    // little or nothing.
    const QRect text(x, row.top(), std::max(0, row.right() - x), row.height());
    painter->setFont(mono);
    painter->setPen(SystemColors::primary(palette));
    painter->drawText(text, Qt::AlignVCenter | Qt::TextSingleLine, monoMetrics.elidedText(matched, Qt::ElideRight, text.width()));
    painter->restore();
}
