#include "widgets/InertControl.h"

#include "widgets/PressableAccessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>

namespace InertControl {

namespace {

constexpr char guardName[] = "zorla-inert-guard";

// Keeps a button's reason and, while it has one, stops what would make it
// act and dresses it in its disabled colours.
class Guard : public QObject
{
public:
    explicit Guard(QAbstractButton *button)
        : QObject(button)
        , m_button(button)
    {
        setObjectName(QLatin1String(guardName));
        button->installEventFilter(this);
    }

    const QString &reason() const { return m_reason; }

    // Whether it can act changed: told as a change of its disabled state.
    void tellAvailabilityChanged()
    {
        QAccessible::State changed;
        changed.disabled = true;
        QAccessibleStateChangeEvent event(m_button, changed);
        QAccessible::updateAccessibility(&event);
    }

    void release(const QString &description)
    {
        if (m_reason.isEmpty()) {
            if (m_button->accessibleDescription() != description)
                m_button->setAccessibleDescription(description);
            return;
        }
        m_reason.clear();
        m_button->setToolTip(QString());
        dress();
        const bool told = QAccessible::isActive();
        if (told)
            tellAvailabilityChanged();
        // What it says changed from the reason to this: told once, by the
        // widget when its own text changes, else here.
        if (m_button->accessibleDescription() != description) {
            m_button->setAccessibleDescription(description);
        } else if (told) {
            QAccessibleEvent described(m_button, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&described);
        }
    }

    void setReason(const QString &reason)
    {
        if (reason == m_reason)
            return;
        const bool wasInert = !m_reason.isEmpty();
        m_reason = reason;
        m_button->setToolTip(reason);
        dress();
        if (QAccessible::isActive()) {
            if (wasInert != !reason.isEmpty())
                tellAvailabilityChanged();
            QAccessibleEvent described(m_button, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&described);
        }
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ApplicationPaletteChange:
        case QEvent::PaletteChange:
        case QEvent::ParentChange:
            // The inherited colours changed (a change of appearance sets the
            // window's palette): dressed again once they are in. Its own
            // dressing changes the palette too, and is passed over.
            if (!m_reason.isEmpty() && !m_dressing)
                QTimer::singleShot(0, this, [this] { dress(); });
            return false;
        default:
            break;
        }
        if (m_reason.isEmpty())
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            tellReason();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Shortcut:
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            switch (static_cast<QKeyEvent *>(event)->key()) {
            case Qt::Key_Space:
            case Qt::Key_Select:
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (event->type() == QEvent::KeyPress && !static_cast<QKeyEvent *>(event)->isAutoRepeat())
                    tellReason();
                return true;
            default:
                return false;
            }
        default:
            return false;
        }
    }

private:
    // A press that does nothing says why where the focus is: the reason,
    // its description, is told again.
    void tellReason()
    {
        if (!QAccessible::isActive())
            return;
        QAccessibleEvent described(m_button, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&described);
    }

    // The colours of a disabled button in every state while inert; its own
    // colours (none set, or those it had) otherwise.
    void dress()
    {
        const QScopedValueRollback dressing(m_dressing, true);
        if (!m_dressed) {
            m_ownPalette = m_button->testAttribute(Qt::WA_SetPalette);
            m_saved = m_button->palette();
        }
        if (m_ownPalette)
            m_button->setPalette(m_saved);
        else
            m_button->setPalette(QPalette());
        m_dressed = !m_reason.isEmpty();
        if (!m_dressed)
            return;
        QPalette look = m_button->palette();
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto r = QPalette::ColorRole(role);
            // The focus ring keeps its colour: the keyboard must see it there.
            if (r == QPalette::NoRole || r == QPalette::Highlight || r == QPalette::HighlightedText)
                continue;
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
                look.setBrush(group, r, look.brush(QPalette::Disabled, r));
        }
        m_button->setPalette(look);
    }

    QAbstractButton *m_button;
    QString m_reason;
    QPalette m_saved;
    bool m_ownPalette = false;
    bool m_dressed = false;
    bool m_dressing = false;
};

Guard *guardOf(const QWidget *widget)
{
    return widget ? widget->findChild<Guard *>(QLatin1String(guardName), Qt::FindDirectChildrenOnly) : nullptr;
}

// A button that can be inert, as a screen reader sees it: told as
// unavailable (still focusable) with its reason as its description and no
// action while inert; a push button or a check box otherwise.
class InertButtonAccessible : public PressableAccessible
{
public:
    explicit InertButtonAccessible(QAbstractButton *button)
        : PressableAccessible(button, button->isCheckable() ? QAccessible::CheckBox : QAccessible::Button)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description && isInert(widget()))
            return reason(widget());
        return PressableAccessible::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = PressableAccessible::state();
        if (button()->isCheckable()) {
            state.checkable = true;
            state.checked = button()->isChecked();
        }
        if (isInert(widget()))
            state.disabled = true;
        return state;
    }

protected:
    // Its press or toggle while it can act; taking the focus always.
    bool canAct() const override { return looksEnabled(widget()); }
    QStringList ownActions() const override { return {button()->isCheckable() ? toggleAction() : pressAction()}; }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    auto *button = qobject_cast<QAbstractButton *>(object);
    // Asked once, for the most derived class: the others fall to the defaults.
    if (button && className == QLatin1String(object->metaObject()->className()) && guardOf(button))
        return new InertButtonAccessible(button);
    return nullptr;
}

} // namespace

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void setReason(QAbstractButton *button, const QString &reason)
{
    Guard *guard = guardOf(button);
    if (!guard) {
        install();
        guard = new Guard(button);
        // Whoever asked about the button before gets the inert-aware view
        // from now on.
        if (QAccessibleInterface *known = QAccessible::queryAccessibleInterface(button);
            known && !dynamic_cast<InertButtonAccessible *>(known))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
    }
    guard->setReason(reason);
}

void release(QAbstractButton *button, const QString &description)
{
    if (Guard *guard = guardOf(button))
        guard->release(description);
    else if (button->accessibleDescription() != description)
        button->setAccessibleDescription(description);
}

QString reason(const QWidget *widget)
{
    const Guard *guard = guardOf(widget);
    return guard ? guard->reason() : QString();
}

bool isInert(const QWidget *widget)
{
    return !reason(widget).isEmpty();
}

bool looksEnabled(const QWidget *widget)
{
    return widget && widget->isEnabled() && !isInert(widget);
}

} // namespace InertControl
