#include "widgets/LeftToRight.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

namespace LeftToRight {

QString elided(const QString &text, const QFontMetrics &metrics, int width)
{
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Measured and cut as a left-to-right line: the "…" goes at its right.
    return isolated(metrics.elidedText(line, Qt::ElideRight, width, Qt::TextForceLeftToRight));
}

void keep(QWidget *widget)
{
    widget->setLayoutDirection(Qt::LeftToRight);
}

void keep(QPainter *painter)
{
    painter->setLayoutDirection(Qt::LeftToRight);
}

} // namespace LeftToRight
