#include "widgets/LeftToRight.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <QWidget>

namespace LeftToRight {

namespace {
constexpr QChar isolateStart(0x2066); // LEFT-TO-RIGHT ISOLATE
constexpr QChar isolateEnd(0x2069);   // POP DIRECTIONAL ISOLATE
} // namespace

QString isolated(const QString &text)
{
    if (text.isEmpty())
        return text;
    return isolateStart + text + isolateEnd;
}

QString variablesIsolated(const QString &sentence)
{
    static const QRegularExpression variable(QStringLiteral("(\\$[A-Za-z_][A-Za-z0-9_]*)"));
    QString result = sentence;
    result.replace(variable, isolateStart + QStringLiteral("\\1") + isolateEnd);
    return result;
}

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
