/*
 * Paints the rows of the log statistics panel as light widgets that take new figures in place.
 * OverviewCell shows one value over its label; LevelRow shows a level's code, share bar, count and
 * percentage; SubsystemRow shows a mute button beside a name, count and share; MessageRow shows a
 * ranked message sample that can wrap to two lines. LevelRow and MessageRow lay their parts out in
 * left-to-right coordinates and mirror each box through QStyle::visualRect, so one layout serves
 * both directions. The shared width constants keep the share columns of level and subsystem rows
 * at the same width.
 */
#include "popover/logs/LogStatsRows.h"

#include "l10n/NumberTexts.h"
#include "l10n/TextLookup.h"
#include "popover/logs/StatsFormat.h"
#include "widgets/LeftToRight.h"
#include "widgets/PageFonts.h"
#include "widgets/PillButton.h"
#include "widgets/ToneLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTextLayout>

namespace LogStatsRows {

// Maps a level to the colour used by its code, bar and figures. Info, error and fault each have
// one tone for a dark palette and one for a light palette, so the palette is read at every call
// rather than remembered.
QColor levelColor(OsLogLevel level, const QWidget *widget)
{
    const QPalette &palette = widget->palette();
    const bool dark = Palette::isDark(palette);
    switch (level) {
    case OsLogLevel::debug: return SystemColors::gray();
    case OsLogLevel::dfault: return SystemColors::secondary(palette);
    case OsLogLevel::info: return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case OsLogLevel::error: return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    case OsLogLevel::fault: return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    }
    // Reached only for a level value outside the cases above; the primary text colour is used
    // then.
    return SystemColors::primary(palette);
}

} // namespace LogStatsRows

namespace {

// Column widths of a LevelRow, left to right: the code, then after the spacing the bar, then the
// count and the share. The share width is also the width of SubsystemRow's share label, so the
// percentages of both kinds of row line up.
constexpr int codeWidth = 20;
constexpr int countWidth = 44;
constexpr int shareWidth = 30;
constexpr int levelSpacing = 6;


} // namespace

// --- OverviewCell -------------------------------------------------------------

OverviewCell::OverviewCell(const QString &label, ColorOf color, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
    , m_color(std::move(color))
{
    // Cells stretch to share the width of their row but keep the height from sizeHint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label);
}

void OverviewCell::setValue(const QString &value)
{
    // An unchanged value skips the repaint and the accessibility update, which matters because the
    // panel sets every cell at each redraw.
    if (value == m_value)
        return;
    m_value = value;
    setAccessibleDescription(value);
    update();
}

QSize OverviewCell::sizeHint() const
{
    // The height is the value line, a 2 px gap, the label line and 12 px split as 6 above and 6
    // below, matching the offsets paintEvent draws at.
    const int height = QFontMetrics(PageFonts::mono(14, QFont::Bold)).height() + 2
        + QFontMetrics(PageFonts::sized(this, 8)).height() + 12;
    return {60, height};
}

QSize OverviewCell::minimumSizeHint() const
{
    // A width of 10 lets a row of cells shrink far below the 60 px hint while keeping their full
    // height.
    return {10, sizeHint().height()};
}

void OverviewCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_color(this);
    QColor background = color;
    // The fill keeps the colour's own alpha and scales it to 6 %, so a translucent colour gives an
    // even fainter tint.
    background.setAlphaF(color.alphaF() * 0.06f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, background);
    const QFont valueFont = PageFonts::mono(14, QFont::Bold);
    const QFont labelFont = PageFonts::sized(this, 8);
    const int valueHeight = QFontMetrics(valueFont).height();
    painter.setFont(valueFont);
    painter.setPen(color);
    // The value goes in a band starting 6 px down; the label goes under it at 6 + value height +
    // 2.
    painter.drawText(QRect(0, 6, width(), valueHeight), Qt::AlignCenter | Qt::TextSingleLine, m_value);
    painter.setFont(labelFont);
    painter.setPen(SystemColors::tertiary(palette()));
    painter.drawText(QRect(0, 6 + valueHeight + 2, width(), QFontMetrics(labelFont).height()),
                     Qt::AlignCenter | Qt::TextSingleLine, m_label);
}

// --- LevelRow -----------------------------------------------------------------

LevelRow::LevelRow(QWidget *parent)
    : QWidget(parent)
{
    // Fixed at the 14 px that sizeHint reports; the bar inside is 10 px tall at y 2, leaving 2 px
    // above and below.
    setFixedHeight(14);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LevelRow::setFigures(OsLogLevel level, qint64 count, double share)
{
    // The share is a fraction from 0 to 1, because barWidth multiplies the bar area by it
    // directly.
    m_level = level;
    m_count = count;
    m_share = share;
    // Read as a whole: the level, its count and its share.
    setAccessibleName(QStringLiteral("%1 %2 %3").arg(textOf(level), NumberTexts::integer(NumberTexts::current(), count), StatsFormat::percent(share)));
    update();
}

QRectF LevelRow::barArea() const
{
    // For a 200 px row, left = 20 + 6 = 26 and right = 200 − (6 + 44 + 6 + 30) = 114, so the bar
    // may span 88 px. A row too narrow for the columns gives an area of width 0 rather than a
    // negative width.
    const qreal left = codeWidth + levelSpacing;
    const qreal right = width() - (levelSpacing + countWidth + levelSpacing + shareWidth);
    return QRectF(left, 2, std::max<qreal>(0, right - left), 10);
}

qreal LevelRow::barWidth() const
{
    // A share of 0.25 in the 88 px area above gives 22 px. A share of 0 still draws 2 px, so every
    // listed level shows a mark.
    return std::max(2.0, barArea().width() * m_share);
}

void LevelRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Laid out left to right, then mirrored in a right-to-left language (the
    // bar grows from the level's side); the painter mirrors the alignments.
    const auto placed = [this](const QRect &box) { return QStyle::visualRect(layoutDirection(), rect(), box); };
    const QColor color = LogStatsRows::levelColor(m_level, this);
    painter.setFont(PageFonts::mono(9, QFont::Medium));
    painter.setPen(color);
    painter.drawText(placed(QRect(0, 0, codeWidth, height())), Qt::AlignRight | Qt::AlignVCenter, textOf(m_level));

    const QRectF area = barArea();
    QColor barColor = color;
    barColor.setAlphaF(color.alphaF() * 0.6f);
    QPainterPath bar;
    // The bar box is computed from the left edge of the area and then mirrored, so in a
    // right-to-left layout it still grows from the level code's side.
    bar.addRoundedRect(QRectF(placed(QRectF(area.left(), area.top(), barWidth(), area.height()).toAlignedRect())), 2, 2);
    painter.fillPath(bar, barColor);

    // The count starts one spacing after the whole bar area, not after the drawn bar, so counts
    // stay in one column whatever the shares are. In the 200 px row the count spans 120..164 and
    // the share spans 170..200.
    int x = int(area.right()) + levelSpacing;
    painter.setFont(PageFonts::mono(9));
    painter.setPen(SystemColors::secondary(palette()));
    painter.drawText(placed(QRect(x, 0, countWidth, height())), Qt::AlignRight | Qt::AlignVCenter,
                     NumberTexts::integer(NumberTexts::current(), m_count));
    x += countWidth + levelSpacing;
    painter.setFont(PageFonts::sized(this, 8));
    painter.setPen(SystemColors::tertiary(palette()));
    painter.drawText(placed(QRect(x, 0, shareWidth, height())), Qt::AlignRight | Qt::AlignVCenter, StatsFormat::percent(m_share));
}

// --- SubsystemRow -------------------------------------------------------------

SubsystemRow::SubsystemRow(QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    PillButton::Look look;
    look.padding = {2, 1, 2, 1}; // room for the focus ring around the symbol
    look.leadingPixelSize = 8;
    look.leading = QStringLiteral("speaker.wave.2");
    m_mute = new PillButton(QString(), look, this);
    // The name sent is the one from the last setFigures, so a row reused for another subsystem
    // mutes the new one.
    connect(m_mute, &QToolButton::clicked, this, [this] { Q_EMIT muteClicked(m_name); });
    row->addWidget(m_mute);
    m_nameLabel = new ToneLabel(PageFonts::mono(9), ToneLabel::primary(), this);
    // The Ignored width policy keeps a long subsystem name from widening the panel. The stretch
    // factor gives the name whatever room the button, count and share leave, and the tooltip
    // carries the full name.
    m_nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(m_nameLabel, 1);
    m_count = new ToneLabel(PageFonts::mono(9), ToneLabel::secondary(), this);
    row->addWidget(m_count);
    m_share = new ToneLabel(PageFonts::sized(this, 8), ToneLabel::tertiary(), this);
    // Same width as LevelRow's share column, so the percentages of both sections line up.
    m_share->setFixedWidth(shareWidth);
    m_share->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_share);
}

void SubsystemRow::setFigures(const QString &name, qint64 count, double share, bool silenced)
{
    m_name = name;
    PillButton::Look look = m_mute->look();
    // The icon, its colour, the tooltip and the name's tone all follow silenced. A silenced
    // subsystem shows a slashed speaker in amber and a dimmed name; otherwise a waving speaker
    // shows in grey.
    look.leading = silenced ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2");
    look.symbolForeground = silenced ? PillButton::ColorOf([](const QWidget *w) { return Palette::amber().resolve(w); })
                                     : PillButton::ColorOf([](const QWidget *) { return SystemColors::gray(); });
    m_mute->setLook(look);
    const QString help = localized(silenced ? QStringLiteral("logStats.unmute") : QStringLiteral("logStats.silence"));
    m_mute->setToolTip(help);
    // Which subsystem it silences, for a screen reader that reads the button alone.
    m_mute->setAccessibleName(help + QLatin1Char(' ') + name);
    m_nameLabel->setText(name);
    m_nameLabel->setToolTip(name);
    m_nameLabel->setColor(silenced ? ToneLabel::tertiary() : ToneLabel::primary());
    m_count->setText(NumberTexts::integer(NumberTexts::current(), count));
    m_share->setText(StatsFormat::percent(share));
}

// --- MessageRow ---------------------------------------------------------------

namespace {
constexpr int messagePadding = 4;
constexpr int rankWidth = 20;
} // namespace

MessageRow::MessageRow(QWidget *parent)
    : QAbstractButton(parent)
{
    // Tab focus only, so a click picks the row without taking keyboard focus, and the ring drawn
    // in paintEvent appears only for keyboard focus.
    setFocusPolicy(Qt::TabFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Height for width is declared so that a sample wrapping to two lines gets a taller row.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void MessageRow::setFigures(int rank, const LogAnalytics::FingerprintEntry &entry, bool selected)
{
    // Only the sample and the location decide how many lines the row needs, so only a change to
    // them asks the layout for a new height; any other change only repaints.
    const bool reshaped = entry.sample != m_entry.sample || entry.subsystem != m_entry.subsystem
        || entry.category != m_entry.category;
    m_rank = rank;
    m_entry = entry;
    m_selected = selected;
    setAccessibleName(entry.sample);
    if (reshaped)
        updateGeometry();
    update();
}

QString MessageRow::location() const
{
    // A category without a subsystem shows no location; otherwise the location is the subsystem
    // alone or "subsystem:category".
    if (m_entry.subsystem.isEmpty())
        return {};
    return m_entry.category.isEmpty() ? m_entry.subsystem : m_entry.subsystem + QLatin1Char(':') + m_entry.category;
}

int MessageRow::textWidth(int width) const
{
    const int countText = QFontMetrics(PageFonts::mono(9, QFont::DemiBold))
                              .horizontalAdvance(NumberTexts::occurrences(m_entry.count));
    // Takes away both paddings, the rank column, two 4 px gaps and the count text. A 240 px row
    // with a 30 px count text leaves 240 − 8 − 20 − 8 − 30 = 174 px for the sample; at least 10 px
    // are always kept.
    return std::max(10, width - 2 * messagePadding - rankWidth - 4 - 4 - countText);
}

QStringList MessageRow::sampleLines(int width) const
{
    // Up to two lines; the second is cut at its end when more would follow.
    QString sample = m_entry.sample;
    // Newlines become spaces, so the text layout wraps the sample by width instead of breaking at
    // the sample's own lines.
    sample.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFont font = PageFonts::mono(8);
    QTextLayout layout(sample, font);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The second line runs from its start to the end of the sample and is elided to the width,
        // so anything beyond two lines ends in an ellipsis.
        if (lines.size() == 1) {
            lines.append(QFontMetrics(font).elidedText(sample.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(sample.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    // An empty result still yields one empty line, so heightForWidth always counts at least one
    // line height.
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

int MessageRow::heightForWidth(int width) const
{
    // For example, two sample lines plus a location give 2 × sample line height + 1 + location
    // line height. The count text's height sets the minimum, and the padding adds 4 px above and 4
    // px below.
    int text = int(sampleLines(textWidth(width)).size()) * QFontMetrics(PageFonts::mono(8)).height();
    if (!location().isEmpty())
        text += 1 + QFontMetrics(PageFonts::sized(this, 7)).height();
    const int count = QFontMetrics(PageFonts::mono(9, QFont::DemiBold)).height();
    return std::max(text, count) + 2 * messagePadding;
}

QSize MessageRow::sizeHint() const
{
    // Before the row has a width, 240 px stands in for it, so the hint still wraps the sample.
    return {240, heightForWidth(width() > 0 ? width() : 240)};
}

void MessageRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(shape, Palette::blue().withAlpha(0.1).resolve(this));
    }
    const QRect content = rect().adjusted(messagePadding, messagePadding, -messagePadding, -messagePadding);
    // Laid out left to right, then mirrored in a right-to-left language; the
    // painter mirrors each text's alignment within its box itself.
    const auto placed = [this](const QRect &box) { return QStyle::visualRect(layoutDirection(), rect(), box); };
    const QFont rankFont = PageFonts::mono(8, QFont::Bold);
    painter.setFont(rankFont);
    painter.setPen(SystemColors::tertiary(palette()));
    painter.drawText(placed(QRect(content.left(), content.top(), rankWidth, QFontMetrics(rankFont).height())),
                     Qt::AlignRight | Qt::AlignTop, QStringLiteral("#%1").arg(m_rank));

    const int textLeft = content.left() + rankWidth + 4;
    // Uses the same textWidth as heightForWidth, so painting wraps the sample exactly where the
    // height was computed.
    const int width = textWidth(this->width());
    const QFont sampleFont = PageFonts::mono(8);
    const int lineHeight = QFontMetrics(sampleFont).height();
    int y = content.top();
    painter.setFont(sampleFont);
    painter.setPen(SystemColors::primary(palette()));
    for (const QString &line : sampleLines(width)) {
        // A log line: its own order, whatever the language.
        painter.drawText(placed(QRect(textLeft, y, width, lineHeight)), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         LeftToRight::isolated(line));
        y += lineHeight;
    }
    if (!location().isEmpty()) {
        const QFont locationFont = PageFonts::sized(this, 7);
        const QFontMetrics metrics(locationFont);
        painter.setFont(locationFont);
        painter.setPen(SystemColors::tertiary(palette()));
        painter.drawText(placed(QRect(textLeft, y + 1, width, metrics.height())), Qt::AlignLeft | Qt::TextSingleLine,
                         LeftToRight::elided(location(), metrics, width));
    }
    const QFont countFont = PageFonts::mono(9, QFont::DemiBold);
    painter.setFont(countFont);
    painter.setPen(Palette::blue().resolve(this));
    // The count spans the whole content width, aligned right on the top line. textWidth left room
    // for it, so it does not overlap the sample.
    painter.drawText(placed(QRect(content.left(), content.top(), content.width(), QFontMetrics(countFont).height())),
                     Qt::AlignRight | Qt::AlignTop, NumberTexts::occurrences(m_entry.count));
    if (hasFocus()) {
        painter.setPen(QPen(SystemColors::accent(palette()), 1.5));
        // Inset by half of the 1.5 px pen, so the ring stays inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
}
