#pragma once

#include "widgets/Palette.h"

#include <QCheckBox>

// An on/off switch with its label on the right: a check box underneath, so
// keyboard (Space) and screen readers (its toggle action, checked state)
// use it like any other.
class SwitchToggle : public QCheckBox
{
    Q_OBJECT
public:
    // `label` is plain text: an "&" shows as it is and marks no shortcut.
    explicit SwitchToggle(const QString &label = {}, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString &label);

    // A symbol drawn between the switch and the text, in `color`; empty for none.
    void setSymbol(const QString &symbol, int pixelSize, DynamicColor color = Palette::blue());
    QString symbol() const { return m_symbol; }
    DynamicColor symbolColor() const { return m_symbolColor; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QString m_label;
    QString m_symbol;
    int m_symbolPixels = 0;
    DynamicColor m_symbolColor = Palette::blue();
};
