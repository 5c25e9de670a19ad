#pragma once

#include "widgets/Palette.h"

#include <QToolButton>

#include <optional>

// A borderless button that shows only a symbol, in a colour of its own (the
// primary text colour when none is given); its help text is also its
// accessible name. Only a button with a menu opens it at once
// (InstantPopup): in that mode a tool button offers a screen reader no press
// action.
class SymbolButton : public QToolButton
{
    Q_OBJECT
public:
    SymbolButton(const QString &symbol, int pixelSize, const QString &help, std::optional<DynamicColor> color = {},
                 QWidget *parent = nullptr);

    // The tighter form of the popover's headers and the picker: the symbol
    // in the primary colour with 3 pixels around it rather than 4.
    static SymbolButton *tight(const QString &symbol, int pixelSize, const QString &help, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    int m_glyph;
    int m_margin = 4;
    std::optional<DynamicColor> m_color;
};
