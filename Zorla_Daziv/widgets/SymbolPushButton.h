#pragma once

#include <QPushButton>

// A push button with a symbol before its text, tinted like the text and
// tinted again when the appearance changes.
class SymbolPushButton : public QPushButton
{
    Q_OBJECT
public:
    SymbolPushButton(const QString &symbol, const QString &text, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);

protected:
    void changeEvent(QEvent *event) override;

private:
    void tint();

    QString m_symbol;
};
