#pragma once

#include "widgets/Palette.h"
#include "widgets/TintedBox.h"

#include <QWidget>

// Small drawn pieces of a rule row.

// A filled circle 8 across: green while the rule is on, grey while it is off.
class StatusDot : public QWidget
{
    Q_OBJECT
public:
    StatusDot(bool on, QWidget *parent = nullptr);
    bool isOn() const { return m_on; }
    void setOn(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_on;
};

// A symbol and a short text on a capsule tinted with the text's colour.
class RuleBadge : public QWidget
{
    Q_OBJECT
public:
    RuleBadge(const QString &symbol, const QString &text, DynamicColor color, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QString m_text;
    DynamicColor m_color;
};

// A row of symbols at one size in the secondary colour; read out as the
// names given.
class SymbolStrip : public QWidget
{
    Q_OBJECT
public:
    SymbolStrip(const QStringList &symbols, int pixelSize, const QString &accessibleText, QWidget *parent = nullptr);
    QStringList symbols() const { return m_symbols; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList m_symbols;
    int m_glyph;
};

