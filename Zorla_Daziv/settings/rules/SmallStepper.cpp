/*
 * Shows a qint64 value in a label between a minus and a plus button, and steps it by a fixed step
 * within [minimum, maximum]. The static steppedUp and steppedDown work out every move. stepUp and
 * stepDown apply that move through setValue and emit stepped only when the value really changes.
 * setValue on its own never emits, so an owner can push a value back in without starting a signal
 * loop. refresh runs after every change: it redraws the label, holds its width steady, turns each
 * button on only while its press would move the value, and keeps the focus inside the stepper when
 * a button turns off.
 */
#include "settings/rules/SmallStepper.h"

#include "l10n/TextLookup.h"
#include "settings/SettingsLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QToolButton>

#include <algorithm>

SmallStepper::SmallStepper(qint64 value, qint64 minimum, qint64 maximum, qint64 step,
                           std::function<QString(qint64)> format, const QString &name, QWidget *parent)
    : QWidget(parent)
    , m_value(value)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_step(step)
    , m_format(std::move(format))
    , m_label(new SettingsLabel({}, SettingsFonts::mono(11), SettingsLabel::primary(), this))
    , m_down(new QToolButton(this))
    , m_up(new QToolButton(this))
{
    // The shared name is also built into both buttons' accessible names below, so each button
    // reads as a step of this one value.
    setAccessibleName(name);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_label);
    // StrongFocus lets Tab reach each button on every platform, so the arrow keys in eventFilter
    // can act on a focused button.
    for (QAbstractButton *button : {m_down, m_up}) {
        button->setFixedSize(20, 18);
        button->setFocusPolicy(Qt::StrongFocus);
        row->addWidget(button);
    }
    m_down->setText(QStringLiteral("\u2212"));
    m_up->setText(QStringLiteral("+"));
    m_down->setAccessibleName(localized(QStringLiteral("streamRuleEditor.stepDown"), {name}));
    m_up->setAccessibleName(localized(QStringLiteral("streamRuleEditor.stepUp"), {name}));
    m_down->setToolTip(m_down->accessibleName());
    m_up->setToolTip(m_up->accessibleName());
    connect(m_down, &QAbstractButton::clicked, this, &SmallStepper::stepDown);
    connect(m_up, &QAbstractButton::clicked, this, &SmallStepper::stepUp);
    // The arrows step on the buttons too, rather than move the focus on.
    m_down->installEventFilter(this);
    m_up->installEventFilter(this);
    // Until refresh runs, the label is empty and both buttons are enabled whatever the value.
    refresh();
}

bool SmallStepper::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_down || watched == m_up) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            // Returning true consumes the key, so the button's own arrow handling never sees it.
            key == Qt::Key_Up ? stepUp() : stepDown();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// With minimum 2, maximum 100 and step 1: 100 stays 100, and -5 goes to -4, which clamps up to 2.
// std::clamp needs minimum <= maximum.
qint64 SmallStepper::steppedUp(qint64 value, qint64 minimum, qint64 maximum, qint64 step)
{
    if (value >= maximum)
        return value;
    return std::clamp(value + step, minimum, maximum);
}

// A value above the range, such as 150 with maximum 100, goes to 149, which clamps to 100. A value
// at or below minimum never moves.
qint64 SmallStepper::steppedDown(qint64 value, qint64 minimum, qint64 maximum, qint64 step)
{
    if (value <= minimum)
        return value;
    return std::clamp(value - step, minimum, maximum);
}

// The value is not checked against the bounds, and no stepped signal is sent; only presses and
// arrow keys emit.
void SmallStepper::setValue(qint64 value)
{
    m_value = value;
    refresh();
}

void SmallStepper::stepUp()
{
    const qint64 next = steppedUp(m_value, m_minimum, m_maximum, m_step);
    // A press that cannot move the value emits nothing, so listeners see only real changes.
    if (next == m_value)
        return;
    setValue(next);
    Q_EMIT stepped(next);
}

void SmallStepper::stepDown()
{
    const qint64 next = steppedDown(m_value, m_minimum, m_maximum, m_step);
    if (next == m_value)
        return;
    setValue(next);
    Q_EMIT stepped(next);
}

void SmallStepper::keyPressEvent(QKeyEvent *event)
{
    // These are arrow keys that reach the stepper itself, not one of its buttons.
    if (event->key() == Qt::Key_Up)
        stepUp();
    else if (event->key() == Qt::Key_Down)
        stepDown();
    else
        QWidget::keyPressEvent(event);
}

void SmallStepper::refresh()
{
    const QString text = m_format(m_value);
    m_label->setText(text);
    // The label's width fits the widest value in range, so the buttons do
    // not move while stepping.
    const QFontMetrics metrics(m_label->font());
    m_label->setMinimumWidth(std::max({metrics.horizontalAdvance(m_format(m_maximum)),
                                       metrics.horizontalAdvance(m_format(m_minimum)), metrics.horizontalAdvance(text)}));
    // A button is on exactly when its press would change the value. At 150 with maximum 100, plus
    // is off and minus is on.
    const bool canGoDown = steppedDown(m_value, m_minimum, m_maximum, m_step) != m_value;
    const bool canGoUp = steppedUp(m_value, m_minimum, m_maximum, m_step) != m_value;
    // A button that reaches its bound hands the focus to the other one, not
    // to the next control of the form.
    if (!canGoUp && m_up->hasFocus() && canGoDown)
        m_down->setFocus(Qt::OtherFocusReason);
    if (!canGoDown && m_down->hasFocus() && canGoUp)
        m_up->setFocus(Qt::OtherFocusReason);
    // Disabling a focused widget passes the focus along the tab chain. That is why the handoff
    // above runs before these calls.
    m_down->setEnabled(canGoDown);
    m_up->setEnabled(canGoUp);
    // The value is said on the focused button as it changes.
    setAccessibleDescription(text);
    m_down->setAccessibleDescription(text);
    m_up->setAccessibleDescription(text);
}
