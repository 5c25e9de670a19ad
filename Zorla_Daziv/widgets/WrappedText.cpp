#include "widgets/WrappedText.h"

#include <QPainter>
#include <QTextLayout>

namespace {

// A line's height: the font's, or more where a low stroke ("_" in some
// fonts at some sizes) reaches below it, else it would be cut off.
int lineHeight(const QFont &font)
{
    const QFontMetrics metrics(font);
    return std::max(metrics.height(), metrics.ascent() + metrics.boundingRect(QLatin1Char('_')).bottom() + 1);
}

// The isolates (U+2066 to U+2068) opened in `text` and not closed by a
// U+2069, in order: a line that goes on inside one begins with them again.
QString openIsolates(const QString &text)
{
    QString open;
    for (const QChar c : text) {
        if (c.unicode() >= 0x2066 && c.unicode() <= 0x2068)
            open.append(c);
        else if (c.unicode() == 0x2069 && !open.isEmpty())
            open.chop(1);
    }
    return open;
}

} // namespace

WrappedText::WrappedText(const QFont &font, ColorOf color, int maxLines, QWidget *parent)
    : QWidget(parent)
    , m_color(std::move(color))
    , m_maxLines(maxLines)
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappedText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QStringList WrappedText::lines(int width) const
{
    QStringList result;
    if (m_text.isEmpty() || width <= 0)
        return result;
    const QFontMetrics metrics(font());
    // Line breaks in the text end lines; each paragraph wraps on its own.
    const QStringList paragraphs = m_text.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString &paragraph = paragraphs.at(p);
        QTextLayout layout(paragraph, font());
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            if (m_maxLines > 0 && result.size() == m_maxLines - 1) {
                // The last allowed line takes the rest of the text, cut.
                QString rest = paragraph.mid(line.textStart());
                for (qsizetype q = p + 1; q < paragraphs.size(); ++q)
                    rest += QLatin1Char(' ') + paragraphs.at(q);
                result.append(metrics.elidedText(rest, Qt::ElideRight, width));
                layout.endLayout();
                return result;
            }
            result.append(paragraph.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
        if (paragraph.isEmpty())
            result.append(QString());
    }
    return result;
}

int WrappedText::heightForWidth(int width) const
{
    return int(lines(width).size()) * lineHeight(font());
}

QSize WrappedText::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 300;
    return {QFontMetrics(font()).horizontalAdvance(m_text.left(80)), heightForWidth(width)};
}

QSize WrappedText::minimumSizeHint() const
{
    return {0, m_text.isEmpty() ? 0 : lineHeight(font())};
}

void WrappedText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // In the widget's own direction: a painter takes the application's.
    painter.setLayoutDirection(layoutDirection());
    painter.setPen(m_color(this));
    const int height = lineHeight(font());
    // Each line is a part of its paragraph: laid out in the widget's
    // direction (not guessed from the line's first letter), and inside the
    // isolates an earlier line opened (a command cut across two lines stays
    // one left-to-right piece).
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine
        | (layoutDirection() == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
    QString open;
    int y = 0;
    for (const QString &line : lines(width())) {
        const QString shown = open + line;
        painter.drawText(QRect(0, y, width(), height), flags, shown);
        open = openIsolates(shown);
        y += height;
    }
}
