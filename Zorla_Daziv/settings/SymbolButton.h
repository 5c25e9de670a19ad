#pragma once

#include "popover/Palette.h"

#include <QToolButton>

#include <optional>

// A borderless button that shows only a symbol, in a colour of its own (the
// primary text colour when none is given); its help text is also its
// accessible name.
class SymbolButton : public QToolButton
{
    Q_OBJECT
public:
    SymbolButton(const QString &symbol, int pixelSize, const QString &help, std::optional<DynamicColor> color = {},
                 QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    int m_glyph;
    std::optional<DynamicColor> m_color;
};
