#pragma once

#include <QWidget>

#include <functional>

// Plain text wrapped to the widget's width, on at most `maxLines` lines (0:
// no limit), the last shown line cut at its end when more would follow. Its
// colour is a function of the widget, resolved at every paint.
class WrappedText : public QWidget
{
    Q_OBJECT
public:
    using ColorOf = std::function<QColor(const QWidget *)>;

    WrappedText(const QFont &font, ColorOf color, int maxLines, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // From now on a left-to-right isolate in the text (a command, a path:
    // LeftToRight::isolated) breaks only at its spaces ("--bind" stays
    // whole), unless one word alone is wider than a line. Where lines are
    // few, a command breaks where a line ends.
    void breakIsolatesOnlyAtSpaces();
    // The lines shown at a width.
    QStringList lines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    ColorOf m_color;
    int m_maxLines;
    bool m_isolatesBreakAtSpaces = false;
};
