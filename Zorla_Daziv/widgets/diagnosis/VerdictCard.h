#pragma once

#include "network/DiagnosticReport.h"

#include <QColor>
#include <QWidget>

// The verdict of a diagnosis as a tinted card: symbol and summary in the
// signal's colour, the detail below.
class VerdictCard : public QWidget
{
    Q_OBJECT
public:
    explicit VerdictCard(const DiagnosticVerdict &verdict, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    QString m_symbol;
};
