/*
 * One application-wide event filter turns a plain Return or Enter press on a focused,
 * non-checkable button that looks enabled into a click. When the button has a menu, it opens the
 * menu by keys instead.
 */
#include "widgets/ReturnPress.h"

#include "widgets/AccessibleMenus.h"
#include "widgets/InertControl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QAbstractButton>

void ReturnPress::install()
{
    // The static's initializer runs once, so a repeated install() adds no second filter.
    static const bool installed = [] {
        qApp->installEventFilter(new ReturnPress(qApp));
        return true;
    }();
    Q_UNUSED(installed);
}

bool ReturnPress::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Keypad Enter carries the keypad modifier, which is ignored. Any other modifier, or an
    // auto-repeated press, is passed on.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat())
        return false;
    // A switch or a choice keeps Space; Return there is the window's.
    auto *button = qobject_cast<QAbstractButton *>(watched);
    if (!button || button->isCheckable() || !button->hasFocus() || !InertControl::looksEnabled(button))
        return false;
    if (AccessibleMenus::menuOf(button))
        AccessibleMenus::popUp(button, AccessibleMenus::Opening::byKeys);
    else
        button->click();
    return true;
}
