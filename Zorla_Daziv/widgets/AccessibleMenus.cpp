#include "widgets/AccessibleMenus.h"

#include "platform/AccessibilityBus.h"
#include "widgets/PressableAccessible.h"

#include <QAbstractButton>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace AccessibleMenus {

namespace {

constexpr char attachedMenu[] = "zorlaAttachedMenu";
// Set on a menu that is about to open by a key.
constexpr char openedByKeys[] = "zorlaOpenedByKeys";
// Set on a menu whose opening and closing its buttons tell.
constexpr char toldByButton[] = "zorlaToldByButton";

// The application as the platform sees it, with its open popup menus
// after its windows.
class ApplicationWithPopups : public QAccessibleApplication
{
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(openMenus().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows)
            return QAccessibleApplication::child(index);
        const QList<QMenu *> menus = openMenus();
        return index - windows < menus.size() ? QAccessible::queryAccessibleInterface(menus.at(index - windows)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const int index = QAccessibleApplication::indexOfChild(child);
        if (index >= 0 || !child)
            return index;
        const int at = int(openMenus().indexOf(qobject_cast<QMenu *>(child->object())));
        return at < 0 ? -1 : QAccessibleApplication::childCount() + at;
    }

private:
    static QList<QMenu *> openMenus()
    {
        QList<QMenu *> menus;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *menu = qobject_cast<QMenu *>(widget); menu && menu->isVisible())
                menus.append(menu);
        }
        return menus;
    }
};

class MenuButtonAccessible : public PressableAccessible
{
public:
    explicit MenuButtonAccessible(QAbstractButton *button)
        : PressableAccessible(button, QAccessible::ButtonMenu)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = PressableAccessible::state();
        // The platform's bridge passes no has-popup state on; expandable,
        // collapsed and expanded it does, so a reader hears that the
        // button opens something and whether it is open.
        state.hasPopup = true;
        state.expandable = true;
        const QMenu *menu = menuOf(button());
        state.expanded = menu && menu->isVisible();
        state.collapsed = !state.expanded;
        return state;
    }

protected:
    QStringList ownActions() const override { return {pressAction(), showMenuAction()}; }
    void act() override { popUp(button()); }
};

// Every open menu closes once one of its items is chosen, also through a
// screen reader's press action, which triggers the item and leaves its menu
// to the menu's own keys and clicks.
void closeOnChoice(QMenu *menu)
{
    static const char *const watched = "zorlaClosesOnChoice";
    if (menu->property(watched).toBool())
        return;
    menu->setProperty(watched, true);
    // A click or a key closes the menus before the item is triggered;
    // this finds them still open only after a press action.
    QObject::connect(menu, &QMenu::triggered, menu, [] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *open = qobject_cast<QMenu *>(widget); open && open->isVisible())
                open->hide();
        }
    });
}

// Tells a button's readers that its menu is open or closed now: Qt's own
// event for the change, and, as Qt's bridge drops that one, the event a
// reader on the desktop's accessibility bus hears.
void tellExpanded(QAbstractButton *button, bool expanded)
{
    if (!QAccessible::isActive())
        return;
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
    if (QAccessibleInterface *told = QAccessible::queryAccessibleInterface(button))
        AccessibilityBus::tellState(AccessibilityBus::connection(), QAccessible::uniqueId(told),
                                    QStringLiteral("expanded"), expanded);
}

// A button's menu that shows or hides tells the button's readers it is
// expanded or collapsed now, once it is (the button's state reads the
// menu's). One that closes leaves a reader on an item that is gone: the
// focus, which stayed on the button, is told there again, unless the item
// chosen moved it on. A menu opened and chosen from through a reader's
// actions with nothing focused leaves the focus on its button, where the
// keys would have left it.
class ExpansionTeller : public QObject
{
public:
    ExpansionTeller(QAbstractButton *button, QMenu *menu)
        : QObject(button), m_button(button)
    {
        menu->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // The system's own showing and hiding (a window made visible again)
        // changes nothing of the menu's being open.
        if ((type != QEvent::Show && type != QEvent::Hide) || event->spontaneous())
            return false;
        tellExpanded(m_button, type == QEvent::Show);
        if (type == QEvent::Hide) {
            QTimer::singleShot(0, m_button, [button = m_button] {
                if (!QApplication::focusWidget() && button->isVisible() && button->isActiveWindow()) {
                    button->setFocus(Qt::PopupFocusReason);
                    return;
                }
                if (button->hasFocus() && QAccessible::isActive()) {
                    QAccessibleEvent focus(button, QAccessible::Focus);
                    QAccessible::updateAccessibility(&focus);
                }
            });
        }
        return false;
    }

private:
    QAbstractButton *m_button;
};

void tellExpansion(QAbstractButton *button, QMenu *menu)
{
    if (menu->property(toldByButton).toBool())
        return;
    menu->setProperty(toldByButton, true);
    new ExpansionTeller(button, menu);
}

// Marks the menu of a button pressed by a key, so that it opens with its
// first item current: a reader then hears the item, not only the window.
// A click opens it with none, as menus do.
class KeyOpenings : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress)
            return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        QMenu *menu = button ? menuOf(button) : nullptr;
        if (!menu)
            return false;
        if (type == QEvent::MouseButtonPress) {
            menu->setProperty(openedByKeys, false);
            return false;
        }
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)
            menu->setProperty(openedByKeys, true);
        return false;
    }
};

// Makes the first item that can be chosen the current one, once the menu
// is up, which a reader hears as the focus going to that item.
void makeFirstItemCurrent(QMenu *menu)
{
    QTimer::singleShot(0, menu, [menu] {
        if (!menu->isVisible() || menu->activeAction())
            return;
        for (QAction *action : menu->actions()) {
            if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
                menu->setActiveAction(action);
                return;
            }
        }
    });
}

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (!object)
        return nullptr;
    if (object == qApp && className == QLatin1String(object->metaObject()->className()))
        return new ApplicationWithPopups;
    auto *button = qobject_cast<QAbstractButton *>(object);
    // Asked once, for the most derived class: the others fall to the defaults.
    if (button && className == QLatin1String(object->metaObject()->className()) && menuOf(button)) {
        tellExpansion(button, menuOf(button));
        return new MenuButtonAccessible(button);
    }
    return nullptr;
}

} // namespace

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        if (qApp)
            qApp->installEventFilter(new KeyOpenings(qApp));
        return true;
    }();
    Q_UNUSED(installed);
}

void shown(QWidget *widget)
{
    if (auto *menu = qobject_cast<QMenu *>(widget)) {
        closeOnChoice(menu);
        if (menu->property(openedByKeys).toBool()) {
            menu->setProperty(openedByKeys, false);
            makeFirstItemCurrent(menu);
        }
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget); button && QAccessible::isActive() && menuOf(button)) {
        // A button given its menu after a screen reader first asked about
        // it is asked about anew: a menu button, with its show-menu action
        // and has-popup state.
        QAccessibleInterface *known = QAccessible::queryAccessibleInterface(button);
        if (known && !dynamic_cast<MenuButtonAccessible *>(known))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
    }
}

QMenu *menuOf(const QAbstractButton *button)
{
    if (!button)
        return nullptr;
    if (auto *attached = button->property(attachedMenu).value<QMenu *>())
        return attached;
    if (const auto *push = qobject_cast<const QPushButton *>(button))
        return push->menu();
    if (const auto *tool = qobject_cast<const QToolButton *>(button))
        return tool->menu();
    return nullptr;
}

void attach(QAbstractButton *button, QMenu *menu)
{
    install();
    button->setProperty(attachedMenu, QVariant::fromValue(menu));
    QObject::connect(button, &QAbstractButton::clicked, menu, [button] { popUp(button); });
    // Whoever asked about the button before hears of it as a menu button.
    if (QAccessible::isActive()) {
        QAccessibleInterface *known = QAccessible::queryAccessibleInterface(button);
        if (known && !dynamic_cast<MenuButtonAccessible *>(known))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
    }
}

void popUp(QAbstractButton *button, Opening opening)
{
    QMenu *menu = menuOf(button);
    if (!menu || menu->isVisible())
        return;
    if (opening == Opening::byKeys)
        menu->setProperty(openedByKeys, true);
    const QPoint below = button->mapToGlobal(QPoint(0, button->height()));
    menu->popup(button->isRightToLeft() ? below + QPoint(button->width() - menu->sizeHint().width(), 0) : below);
}

} // namespace AccessibleMenus
