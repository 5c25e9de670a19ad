#pragma once

#include <QWidget>

#include <functional>

// A bundled symbol on its own, in a colour resolved at every paint.
class SymbolLabel : public QWidget
{
    Q_OBJECT
public:
    using ColorOf = std::function<QColor(const QWidget *)>;

    SymbolLabel(const QString &symbol, int pixelSize, ColorOf color, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    int m_glyph;
    ColorOf m_color;
};
