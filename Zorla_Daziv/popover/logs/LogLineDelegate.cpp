#include "popover/logs/LogLineDelegate.h"

#include "popover/logs/LogListModel.h"
#include "widgets/LeftToRight.h"
#include "widgets/PageFonts.h"

#include <QPainter>

LogLineDelegate::LogLineDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , m_font(PageFonts::mono(9))
{
}

DynamicColor LogLineDelegate::colorOf(LogLevel level)
{
    switch (level) {
    case LogLevel::warn: return Palette::amber();
    case LogLevel::error: return Palette::red();
    case LogLevel::info: break;
    }
    return Palette::ink();
}

QSize LogLineDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // One line of text and the one-pixel gap between rows.
    return {100, QFontMetrics(m_font).height() + 1};
}

void LogLineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QPalette &palette = option.palette;
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, SystemColors::quaternaryFill(palette));
    const auto *model = qobject_cast<const LogListModel *>(index.model());
    if (!model)
        return;
    painter->save();
    // Program output reads left to right in every language: the time at the
    // left, the line after it, laid out as a left-to-right paragraph so its
    // brackets, slashes and quotes stay where they were written.
    LeftToRight::keep(painter);
    painter->setFont(m_font);
    const QFontMetrics metrics(m_font);
    QRect line = option.rect.adjusted(horizontalPadding, 0, -horizontalPadding, -1);

    // Read straight from the row: no variants for the rows of every paint.
    const LogEntry &entry = model->entryAt(index.row());
    const QString time = LogEntry::timeFormatter().string(entry.timestamp);
    painter->setPen(SystemColors::tertiary(palette));
    const int timeWidth = metrics.horizontalAdvance(time);
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, time);
    line.setLeft(line.left() + timeWidth + spacing);

    painter->setPen(colorOf(entry.level).resolve(palette));
    // Outside text: drawn as it is, one line, never read as markup.
    QString message = entry.message;
    message.replace(QLatin1Char('\n'), QLatin1Char(' '));
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      metrics.elidedText(message, Qt::ElideRight, line.width()));
    painter->restore();
}
