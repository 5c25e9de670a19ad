#pragma once

#include "state/LogEntry.h"
#include "widgets/Palette.h"

#include <QFont>
#include <QStyledItemDelegate>

// Paints one log row of a LogListModel: the time of day in the tertiary
// style, then the message on one line, cut at its end, in its level's colour;
// both left to right in every language, each in its own column.
// One delegate paints every row, so a long list costs no widgets.
class LogLineDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int horizontalPadding = 8;
    static constexpr int spacing = 4;

    explicit LogLineDelegate(QObject *parent = nullptr);

    static DynamicColor colorOf(LogLevel level);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QFont m_font;
};
