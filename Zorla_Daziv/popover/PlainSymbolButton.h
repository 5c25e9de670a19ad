#pragma once

#include <QToolButton>

// A borderless button that shows only a symbol in the primary colour; its
// help text is also its accessible name. Only a button with a menu opens it
// at once (InstantPopup): in that mode a tool button offers a screen reader
// no press action.
class PlainSymbolButton : public QToolButton
{
    Q_OBJECT
public:
    PlainSymbolButton(const QString &symbol, int pixelSize, const QString &help, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    int m_glyph;
};
