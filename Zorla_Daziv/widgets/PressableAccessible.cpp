/*
 * Gives a button's accessible interface its name, pressed state and press action. The name comes
 * from the accessible name, or else from the button's text without mnemonic marks. The press
 * action is listed and done only while canAct() allows, and act() clicks the button. Subclasses
 * override canAct(), ownActions() and act(), and actionNames() and doAction() route through them.
 */
#include "widgets/PressableAccessible.h"

#include <QAbstractButton>

namespace {

// A button's text without its mnemonic marks, as a reader says it: "&&"
// stays a single "&".
QString withoutMnemonic(QString text)
{
    // \x01 holds each doubled mark while the single marks are removed: "Save && &Quit" becomes
    // "Save \x01 Quit", then "Save & Quit".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

} // namespace

PressableAccessible::PressableAccessible(QAbstractButton *button, QAccessible::Role role)
    : QAccessibleWidget(button, role)
{
}

QString PressableAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name) {
        QString name = widget()->accessibleName();
        if (name.isEmpty())
            name = withoutMnemonic(button()->text());
        if (!name.isEmpty())
            return name;
    }
    return QAccessibleWidget::text(t);
}

QAccessible::State PressableAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.pressed = button()->isDown();
    return state;
}

QStringList PressableAccessible::actionNames() const
{
    return (canAct() ? ownActions() : QStringList()) + QAccessibleWidget::actionNames();
}

void PressableAccessible::doAction(const QString &actionName)
{
    // An own action asked for while the button cannot act is swallowed, not handed to the base
    // widget.
    if (ownActions().contains(actionName)) {
        if (canAct())
            act();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

QAbstractButton *PressableAccessible::button() const
{
    return static_cast<QAbstractButton *>(widget());
}

bool PressableAccessible::canAct() const
{
    return widget()->isEnabled();
}

QStringList PressableAccessible::ownActions() const
{
    return {pressAction()};
}

void PressableAccessible::act()
{
    button()->click();
}
