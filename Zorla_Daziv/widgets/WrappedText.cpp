#include "widgets/WrappedText.h"

#include "platform/Graphemes.h"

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

constexpr QChar leftToRightIsolate(0x2066);
constexpr QChar popDirectionalIsolate(0x2069);
constexpr QChar wordJoiner(0x2060);

// A paragraph as it is laid out: inside a left-to-right isolate (a command, a
// path, an address) a word joiner stands between every two characters that
// are not spaces, so such a piece breaks only at its own spaces ("--bind"
// and "/usr/bin" stay whole) unless a word alone is wider than a line.
// `origin` holds each laid-out position's position in the paragraph.
struct LaidOut {
    QString text;
    QList<qsizetype> origin;

    // The paragraph's text from laid-out position `from` to `to`.
    QString mid(const QString &paragraph, qsizetype from, qsizetype to) const
    {
        const qsizetype start = from < origin.size() ? origin.at(from) : paragraph.size();
        const qsizetype end = to < origin.size() ? origin.at(to) : paragraph.size();
        return paragraph.mid(start, end - start);
    }
};

LaidOut laidOut(const QString &paragraph)
{
    LaidOut out;
    if (!paragraph.contains(leftToRightIsolate)) {
        out.text = paragraph;
        return out;
    }
    const Graphemes::Boundaries clusters = Graphemes::boundaries(paragraph);
    out.text.reserve(paragraph.size() * 2);
    out.origin.reserve(paragraph.size() * 2);
    int depth = 0; // of the left-to-right isolates open
    for (qsizetype c = 0; c + 1 < clusters.size(); ++c) {
        const qsizetype at = clusters.at(c);
        const QChar first = paragraph.at(at);
        if (first == leftToRightIsolate)
            ++depth;
        else if (first == popDirectionalIsolate && depth > 0)
            --depth;
        const bool joined = depth > 0 && c > 0 && !first.isSpace() && !paragraph.at(at - 1).isSpace()
            && first != leftToRightIsolate;
        if (joined) {
            out.text.append(wordJoiner);
            out.origin.append(at);
        }
        for (qsizetype i = at; i < clusters.at(c + 1); ++i) {
            out.text.append(paragraph.at(i));
            out.origin.append(i);
        }
    }
    return out;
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

void WrappedText::breakIsolatesOnlyAtSpaces()
{
    m_isolatesBreakAtSpaces = true;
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
        const LaidOut laid = m_isolatesBreakAtSpaces ? laidOut(paragraph) : LaidOut{paragraph, {}};
        QTextLayout layout(laid.text, font());
        if (!laid.origin.isEmpty()) {
            // A command's word wider than the line breaks where it must.
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
        }
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            if (m_maxLines > 0 && result.size() == m_maxLines - 1) {
                // The last allowed line takes the rest of the text, cut.
                QString rest = laid.origin.isEmpty() ? paragraph.mid(line.textStart())
                                                     : laid.mid(paragraph, line.textStart(), laid.text.size());
                for (qsizetype q = p + 1; q < paragraphs.size(); ++q)
                    rest += QLatin1Char(' ') + paragraphs.at(q);
                result.append(metrics.elidedText(rest, Qt::ElideRight, width));
                layout.endLayout();
                return result;
            }
            result.append(laid.origin.isEmpty() ? paragraph.mid(line.textStart(), line.textLength())
                                                : laid.mid(paragraph, line.textStart(), line.textStart() + line.textLength()));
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
