#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;
class SettingsLabel;

// A value with a minus and a plus button. It shows the value it is given
// even outside its bounds (a rule written by hand may hold one) and never
// offers a step that lands outside them: a step from outside lands on the
// nearest bound. Up and Down arrows step too, also on its buttons, and the
// focused button says the new value.
class SmallStepper : public QWidget
{
    Q_OBJECT
public:
    // `format` turns the value into its label; `name` names the buttons for
    // a screen reader ("More: Count").
    SmallStepper(qint64 value, qint64 minimum, qint64 maximum, qint64 step, std::function<QString(qint64)> format,
                 const QString &name, QWidget *parent = nullptr);

    qint64 value() const { return m_value; }
    void setValue(qint64 value);
    void stepUp();
    void stepDown();

    QAbstractButton *upButton() const { return m_up; }
    QAbstractButton *downButton() const { return m_down; }

    // The value after a press; the same value when the press does nothing.
    static qint64 steppedUp(qint64 value, qint64 minimum, qint64 maximum, qint64 step);
    static qint64 steppedDown(qint64 value, qint64 minimum, qint64 maximum, qint64 step);

Q_SIGNALS:
    // The user stepped to a new value.
    void stepped(qint64 value);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    qint64 m_value;
    qint64 m_minimum;
    qint64 m_maximum;
    qint64 m_step;
    std::function<QString(qint64)> m_format;
    SettingsLabel *m_label;
    QAbstractButton *m_down;
    QAbstractButton *m_up;
};
