#pragma once

#include "widgets/Palette.h"

#include <QWidget>

// A small capsule label: the text as given (never looked up), in `color`
// on the same colour at 12 % opacity.
class TagChip : public QWidget
{
    Q_OBJECT
public:
    TagChip(const QString &text, const DynamicColor &color, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setColor(const DynamicColor &color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont chipFont() const;

    QString m_text;
    DynamicColor m_color;
};
