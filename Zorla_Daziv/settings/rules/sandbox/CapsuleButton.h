#pragma once

#include "settings/SettingsLabel.h"
#include "widgets/Palette.h"

#include <QAbstractButton>

// A plain button drawn as a filled rounded shape with an optional symbol
// before its text: the sandbox's preset and quick-action chips, its run
// button and the banner's buttons. A symbol without text sits in a circle
// when the paddings are equal. Keyboard focus draws a ring.
class CapsuleButton : public QAbstractButton
{
    Q_OBJECT
public:
    struct Look {
        DynamicColor fill;
        qreal fillOpacity = 0.15;
        SettingsLabel::ColorOf foreground;
        qreal radius = -1; // a capsule when negative
        int paddingX = 6;
        int paddingY = 2;
        int textSize = 9;
        int symbolSize = 9;
        QFont::Weight weight = QFont::Normal;
        int symbolGap = 4; // between the symbol and the text
    };

    CapsuleButton(const QString &symbol, const QString &text, Look look, QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    QSize sizeHint() const override;
    // Narrower than its text where the row has no room: the text is cut.
    QSize minimumSizeHint() const override;
    // The text as drawn at the present width: whole, or cut with "…".
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Where the text begins: after the padding and the symbol, if any.
    int textStart() const;

    QString m_symbol;
    Look m_look;
};
