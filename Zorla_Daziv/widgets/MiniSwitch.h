#pragma once

#include <QAbstractButton>

// A small on/off switch labelled by a symbol; its help text is its tooltip
// and accessible name.
class MiniSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    MiniSwitch(const QString &symbol, const QString &help, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
};
