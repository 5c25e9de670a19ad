/*
 * Keeps at most one Tab stop in a group of buttons. settle picks the first visible checked button,
 * or the first visible one. follow runs settle again on every toggle in the group.
 */
#include "widgets/ExclusiveTabStop.h"

#include <QAbstractButton>
#include <QPointer>

namespace ExclusiveTabStop {

void settle(const QList<QAbstractButton *> &buttons)
{
    // Hidden buttons (one on its way out) are no stop.
    QAbstractButton *stop = nullptr;
    QAbstractButton *first = nullptr;
    for (QAbstractButton *button : buttons) {
        if (!button || button->isHidden())
            continue;
        if (!first)
            first = button;
        if (button->isChecked()) {
            stop = button;
            break;
        }
    }
    if (!stop)
        stop = first;
    for (QAbstractButton *button : buttons) {
        if (!button)
            continue;
        const int policy = button->focusPolicy();
        // Only the TabFocus bit changes: StrongFocus on a button that is not the stop becomes
        // ClickFocus.
        button->setFocusPolicy(Qt::FocusPolicy(button == stop ? policy | Qt::TabFocus : policy & ~Qt::TabFocus));
    }
}

void follow(const QList<QAbstractButton *> &buttons)
{
    // Guarded pointers let a button deleted later drop out of the group that the lambda settles.
    QList<QPointer<QAbstractButton>> group;
    for (QAbstractButton *button : buttons)
        group.append(button);
    const auto again = [group] {
        QList<QAbstractButton *> alive;
        for (const QPointer<QAbstractButton> &button : group) {
            if (button)
                alive.append(button);
        }
        settle(alive);
    };
    for (QAbstractButton *button : buttons)
        QObject::connect(button, &QAbstractButton::toggled, button, again);
    settle(buttons);
}

} // namespace ExclusiveTabStop
