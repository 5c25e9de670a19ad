/*
 * Paints each picker row by hand from a ProcessListModel: a rounded tint, a right-aligned port
 * column, a category symbol, then "PID n", the elided name and an optional self tag, an optional
 * command line below them, and a switch at the right. sizeHint adds the same paddings and line
 * heights that paint uses. switchRect is shared by paint and editorEvent, so the drawn switch and
 * its click area stay in the same place.
 */
#include "picker/ProcessRowDelegate.h"

#include "l10n/TextLookup.h"
#include "picker/ProcessListModel.h"
#include "widgets/LeftToRight.h"
#include "widgets/PageFonts.h"
#include "widgets/Palette.h"
#include "widgets/SymbolIcon.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int padX = 8;
constexpr int padY = 6;
constexpr int gap = 8;
constexpr int portWidth = 50;
constexpr int iconWidth = 14;
constexpr int trackWidth = 26;
constexpr int trackHeight = 15;
constexpr int nameSize = 11;
constexpr int smallSize = 9;

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

QRect ProcessRowDelegate::switchRect(const QRect &row)
{
    // Example: for a row spanning x 0–399 and y 0–49, the track starts at 399−8−26+1 = 366 and
    // ends at 391, leaving padX to the edge; the centre y is 24, so the top is 24−7 = 17.
    return {row.right() - padX - trackWidth + 1, row.center().y() - trackHeight / 2, trackWidth, trackHeight};
}

QString ProcessRowDelegate::categorySymbol(int category)
{
    // Any value outside the listed categories falls through, as other does, to the question-mark
    // symbol.
    switch (ProcessCategory(category)) {
    case ProcessCategory::xcode:
        return QStringLiteral("hammer.fill");
    case ProcessCategory::dev:
        return QStringLiteral("terminal");
    case ProcessCategory::app:
        return QStringLiteral("app.badge");
    case ProcessCategory::system:
        return QStringLiteral("gearshape.2");
    case ProcessCategory::user:
        return QStringLiteral("person");
    case ProcessCategory::other:
        break;
    }
    return QStringLiteral("questionmark.circle");
}

void ProcessRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ProcessListModel *>(index.model());
    // An index from any other model draws nothing.
    if (!model)
        return;
    const AttachedProcess &process = model->process(index.row());
    const bool attached = model->isAttached(index.row());
    const QWidget *widget = option.widget;
    const QPalette &palette = option.palette;
    // A 1-pixel inset at the top and bottom separates adjacent rows; editorEvent applies the same
    // inset, so the hit test matches what is drawn.
    const QRect row = option.rect.adjusted(0, 1, 0, -1);

    painter->save();
    // The row is laid out from the left and what it shows (a time and the
    // matched text, a port, a process id, a command line) is read as written:
    // each text is laid out left to right too, in every language.
    LeftToRight::keep(painter);
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(row), 6, 6);
    painter->fillPath(shape, attached ? Palette::green().withAlpha(0.05).resolve(palette) : withAlpha(SystemColors::gray(), 0.03));
    if (option.state & QStyle::State_MouseOver)
        painter->fillPath(shape, withAlpha(SystemColors::gray(), 0.06));

    const QRect inner = row.adjusted(padX, padY, -padX, -padY);
    int x = inner.left();

    // Port column, right-aligned.
    const QRect portRect(x, inner.top(), portWidth, inner.height());
    // The port is optional; without one, a faded em dash keeps the column from looking empty.
    if (process.port) {
        painter->setFont(PageFonts::mono(nameSize, QFont::DemiBold));
        painter->setPen(Palette::blue().resolve(palette));
        painter->drawText(portRect, Qt::AlignRight | Qt::AlignVCenter, QLatin1Char(':') + QString::number(*process.port));
    } else {
        painter->setFont(PageFonts::sized(widget, nameSize));
        painter->setPen(withAlpha(SystemColors::primary(palette), 0.18));
        painter->drawText(portRect, Qt::AlignRight | Qt::AlignVCenter, QString(QChar(0x2014)));
    }
    x += portWidth + gap;

    const int glyph = SymbolIcon::glyphSize(smallSize);
    // The glyph is centred inside the fixed 14-pixel column, so rows line up whatever the glyph
    // size.
    painter->drawPixmap(x + (iconWidth - glyph) / 2, inner.center().y() - glyph / 2,
                        SymbolIcon::pixmap(categorySymbol(int(process.category)), glyph, SystemColors::tertiary(palette),
                                           painter->device()->devicePixelRatioF()));
    x += iconWidth + gap;

    // Name column: "PID n", the name and the tag, then the command line.
    const QRect toggle = switchRect(row);
    const int right = toggle.left() - gap;
    const QFont pidFont = PageFonts::mono(smallSize);
    const QFont nameFont = PageFonts::sized(widget, nameSize, QFont::Medium);
    const QFont tagFont = PageFonts::sized(widget, smallSize, QFont::Medium);
    const QFontMetrics nameMetrics(nameFont);
    const bool hideCommand = model->hidesCommand();
    const int commandHeight = hideCommand ? 0 : QFontMetrics(PageFonts::mono(smallSize)).height() + 1;
    // Centres the name line and the command line as one block. Example: a name height of 14 and a
    // command height of 13 give 27, so the name line starts 13 pixels above the centre.
    const int lineTop = inner.center().y() - (nameMetrics.height() + commandHeight) / 2;
    const QRect nameLine(x, lineTop, std::max(0, right - x), nameMetrics.height());

    const QString pidText = QStringLiteral("PID ") + QString::number(process.pid);
    painter->setFont(pidFont);
    painter->setPen(SystemColors::tertiary(palette));
    const int pidWidth = QFontMetrics(pidFont).horizontalAdvance(pidText);
    painter->drawText(nameLine, Qt::AlignLeft | Qt::AlignVCenter, pidText);
    int nameX = nameLine.left() + pidWidth + 6;

    QString tag;
    int tagWidth = 0;
    if (model->isSelf(index.row())) {
        tag = localized(QStringLiteral("processPicker.selfTag"));
        tagWidth = QFontMetrics(tagFont).horizontalAdvance(tag) + 6;
    }
    // The width left after the PID text and the tag, clamped at zero when a narrow row leaves
    // none.
    const int nameRoom = std::max(0, nameLine.right() - nameX - tagWidth);
    const QString name = nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameRoom);
    painter->setFont(nameFont);
    painter->setPen(SystemColors::primary(palette));
    painter->drawText(QRect(nameX, nameLine.top(), nameRoom, nameLine.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    // Advances by the elided text actually drawn, so the tag follows the visible name and not the
    // full one.
    nameX += nameMetrics.horizontalAdvance(name) + 6;
    if (!tag.isEmpty()) {
        painter->setFont(tagFont);
        painter->setPen(Palette::amber().resolve(palette));
        painter->drawText(QRect(nameX, nameLine.top(), tagWidth, nameLine.height()), Qt::AlignLeft | Qt::AlignVCenter, tag);
    }
    if (!hideCommand) {
        const QFont commandFont = PageFonts::mono(smallSize);
        const QFontMetrics metrics(commandFont);
        painter->setFont(commandFont);
        painter->setPen(SystemColors::secondary(palette));
        const QRect commandLine(x, nameLine.bottom() + 2, nameLine.width(), metrics.height());
        painter->drawText(commandLine, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(process.command, Qt::ElideRight, commandLine.width()));
    }

    // The switch.
    const QColor on = SystemColors::accent(palette);
    painter->setPen(Qt::NoPen);
    painter->setBrush(attached ? on : withAlpha(SystemColors::primary(palette), 0.2));
    painter->drawRoundedRect(QRectF(toggle), trackHeight / 2.0, trackHeight / 2.0);
    const qreal knob = trackHeight - 3;
    // The knob is 12 pixels, inset 1.5 from the track. Example: with a track at x 366–391, an
    // attached knob starts at 392−12−1.5 = 378.5 and a detached one at 367.5.
    const qreal knobX = attached ? toggle.right() + 1 - knob - 1.5 : toggle.left() + 1.5;
    painter->setBrush(Qt::white);
    painter->drawEllipse(QRectF(knobX, toggle.top() + 1.5, knob, knob));
    painter->restore();
}

QSize ProcessRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool hideCommand = index.data(ProcessListModel::HideCommandRole).toBool();
    int height = QFontMetrics(PageFonts::sized(option.widget, nameSize, QFont::Medium)).height();
    if (!hideCommand)
        height += QFontMetrics(PageFonts::mono(smallSize)).height() + 1;
    // The height is at least the track's. Example: 14 + 13 = 27, plus 12 of padding and 2 for the
    // row inset, gives 41.
    return {option.rect.width(), std::max(height, trackHeight) + 2 * padY + 2};
}

bool ProcessRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // A little room around the switch, so a near miss still counts.
        if (mouse->button() == Qt::LeftButton
            && switchRect(option.rect.adjusted(0, 1, 0, -1)).adjusted(-6, -6, 6, 6).contains(mouse->position().toPoint())) {
            Q_EMIT toggleRequested(index);
            // Returning true marks the release as handled, and the signal leaves the state change
            // to its receiver.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
