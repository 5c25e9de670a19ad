/*
 * Makes a button present itself to screen readers as expandable, and as expanded while a content
 * widget shows. attach installs an accessibility factory once and parents a named Watch to the
 * button. The factory treats a button with a Watch as a disclosure, and that interface reads its
 * state from the Watch. The Watch follows the content's show and hide events and tells readers of
 * the change. Any interface made before attach is dropped, so the next query goes through the
 * factory.
 */
#include "widgets/Disclosure.h"

#include "widgets/PressableAccessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QEvent>
#include <QPointer>

namespace Disclosure {

namespace {

// watchOf finds the Watch among the button's direct children by this name.
constexpr char watchName[] = "zorla-disclosure";

// Follows the part a button shows and hides, and tells its readers when it
// comes or goes.
class Watch : public QObject
{
public:
    // Parented to the button, the Watch is deleted with it; the content is a QPointer because it
    // may go first.
    Watch(QAbstractButton *button, QWidget *content)
        : QObject(button)
        , m_button(button)
        , m_content(content)
    {
        setObjectName(QLatin1String(watchName));
        content->installEventFilter(this);
    }

    // A destroyed content counts as collapsed.
    bool expanded() const { return m_content && !m_content->isHidden(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_content && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
            tell();
        // Returning false lets the content still handle every event.
        return false;
    }

private:
    void tell()
    {
        // Does nothing when no assistive technology is active.
        if (!QAccessible::isActive())
            return;
        QAccessible::State changed;
        // Both flags are marked as changed; the reader then asks state() for the current value.
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent state(m_button, changed);
        QAccessible::updateAccessibility(&state);
        if (m_button->hasFocus()) {
            QAccessibleEvent focus(m_button, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        }
    }

    QAbstractButton *m_button;
    QPointer<QWidget> m_content;
};

Watch *watchOf(const QObject *object)
{
    return object ? object->findChild<Watch *>(QLatin1String(watchName), Qt::FindDirectChildrenOnly) : nullptr;
}

class DisclosureAccessible : public PressableAccessible
{
public:
    explicit DisclosureAccessible(QAbstractButton *button)
        : PressableAccessible(button, QAccessible::Button)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = PressableAccessible::state();
        state.expandable = true;
        const Watch *watch = watchOf(widget());
        state.expanded = watch && watch->expanded();
        state.collapsed = !state.expanded;
        return state;
    }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    auto *button = qobject_cast<QAbstractButton *>(object);
    // Asked once, for the most derived class: the others fall to the defaults.
    if (button && className == QLatin1String(object->metaObject()->className()) && watchOf(button))
        return new DisclosureAccessible(button);
    // Null sends Qt on to other factories and its defaults.
    return nullptr;
}

} // namespace

void attach(QAbstractButton *button, QWidget *content)
{
    // The static initialiser runs once, so the factory is installed on the first attach only.
    static const bool installed = (QAccessible::installFactory(factory), true);
    Q_UNUSED(installed);
    // A second attach for the same button changes nothing, even with other content.
    if (watchOf(button))
        return;
    // The Watch is parented to the button in its constructor, so nothing holds it here.
    new Watch(button, content);
    // Whoever asked about the button before (Qt does, as its name is set)
    // meets it as a disclosure now.
    if (QAccessibleInterface *known = QAccessible::queryAccessibleInterface(button);
        known && !dynamic_cast<DisclosureAccessible *>(known))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
}

} // namespace Disclosure
