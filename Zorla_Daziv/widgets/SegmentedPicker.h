#pragma once

#include <QVariant>
#include <QWidget>

class QAbstractButton;
class QPushButton;

// A row of segments of which at most one is chosen; a stored value that
// matches no segment chooses none. Each segment is a checkable button, so
// keyboard and screen readers see which one is on.
class SegmentedPicker : public QWidget
{
    Q_OBJECT
public:
    struct Option {
        QString label;
        QVariant value;
    };

    SegmentedPicker(const QList<Option> &options, int maximumWidth, QWidget *parent = nullptr);

    // The chosen value; invalid when none is chosen.
    QVariant currentValue() const;
    // Chooses the segment of `value`, or none; emits nothing.
    void setCurrentValue(const QVariant &value);

    QList<QPushButton *> segments() const { return m_segments; }

Q_SIGNALS:
    // The user chose a segment.
    void activated(const QVariant &value);

private:
    QList<QAbstractButton *> buttons() const;
    // The chosen segment stands for the row: the focus proxy.
    void followChoice();

    QList<Option> m_options;
    QList<QPushButton *> m_segments;
};
