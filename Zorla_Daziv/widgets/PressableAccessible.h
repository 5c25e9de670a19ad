#pragma once

#include <QAccessibleWidget>
#include <QString>

class QAbstractButton;

// A pressable button as a screen reader sees it: named by its accessible
// name or its text, pressed while held down, and pressable through its
// press action while it can act. The buttons that add a menu, an
// expansion or a busy state derive from it.
class PressableAccessible : public QAccessibleWidget
{
public:
    PressableAccessible(QAbstractButton *button, QAccessible::Role role);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

protected:
    QAbstractButton *button() const;
    // Whether its actions are offered and done now.
    virtual bool canAct() const;
    // The actions it offers while it can act, each doing act().
    virtual QStringList ownActions() const;
    virtual void act();
};
