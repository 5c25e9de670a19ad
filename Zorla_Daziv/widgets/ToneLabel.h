#pragma once

#include <QWidget>

#include <functional>

// One line of plain text whose colour is a function of the widget, resolved
// at every paint, so it follows an appearance change; cut at its end when
// narrower than the text.
class ToneLabel : public QWidget
{
    Q_OBJECT
public:
    using ColorOf = std::function<QColor(const QWidget *)>;

    ToneLabel(const QFont &font, ColorOf color, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setColor(ColorOf color);
    void setAlignment(Qt::Alignment alignment);
    // Where a text too long for the label is cut (its end by default).
    void setElideMode(Qt::TextElideMode mode);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static ColorOf secondary();
    static ColorOf tertiary();
    static ColorOf primary();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    ColorOf m_color;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    Qt::TextElideMode m_elide = Qt::ElideRight;
};
