#pragma once

#include <QPushButton>

// A push button with a symbol before its text, tinted like the text and
// tinted again when the appearance changes. Flat, it shows the keyboard's
// focus by a ring in the accent colour (the style draws none on a flat
// button).
class SymbolPushButton : public QPushButton
{
    Q_OBJECT
public:
    SymbolPushButton(const QString &symbol, const QString &text, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void tint();

    QString m_symbol;
};
