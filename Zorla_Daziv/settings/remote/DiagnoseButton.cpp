/*
 * A push button with a busy state. setBusy swaps the icon, the accessible description and the busy
 * flag reported to screen readers, and clears the earlier verdict when a run begins. setResult
 * stores the verdict text that serves as the description when the button is idle. An accessibility
 * factory, installed on the first construction, makes screen readers see the busy state.
 */
#include "settings/remote/DiagnoseButton.h"

#include "l10n/TextLookup.h"
#include "widgets/AccessibleText.h"
#include "widgets/Palette.h"
#include "widgets/PressableAccessible.h"
#include "widgets/SymbolIcon.h"

#include <QAccessible>
#include <QEvent>

namespace {

// The button as a screen reader sees it: a push button that is busy while
// its diagnosis runs.
class DiagnoseButtonAccessible : public PressableAccessible
{
public:
    explicit DiagnoseButtonAccessible(DiagnoseButton *button)
        : PressableAccessible(button, QAccessible::Button)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = PressableAccessible::state();
        // Reads the busy flag from the button at each query, so the reported state follows setBusy
        // without any cached copy.
        state.busy = static_cast<DiagnoseButton *>(widget())->isBusy();
        return state;
    }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    // Answers only for objects whose class name is DiagnoseButton. Returning null for everything
    // else leaves those to other factories and Qt's defaults.
    if (className == QLatin1String("DiagnoseButton") && object && object->isWidgetType())
        return new DiagnoseButtonAccessible(static_cast<DiagnoseButton *>(object));
    return nullptr;
}

} // namespace

DiagnoseButton::DiagnoseButton(QWidget *parent)
    : QPushButton(localized(QStringLiteral("remote.diagnose.button")), parent)
{
    // The function-local static runs installFactory once, on the first button built; later buttons
    // skip it.
    static const bool accessible = (QAccessible::installFactory(factory), true);
    Q_UNUSED(accessible);
    setToolTip(localized(QStringLiteral("remote.diagnose.tooltip")));
    tint();
}

void DiagnoseButton::setBusy(bool busy)
{
    // An unchanged value returns before any event, so repeated calls do not disturb the
    // description or a screen reader.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        m_result.clear();
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        // The event only marks busy as the field that changed. A screen reader then gets the new
        // value from state().
        changed.busy = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    describe();
    tint();
}

void DiagnoseButton::setResult(const QString &result)
{
    m_result = result;
    describe();
}

void DiagnoseButton::describe()
{
    // While busy, the running text takes the place of the result. After setBusy(false) the
    // description is the last result, or empty, since the result is cleared when a run starts.
    AccessibleText::setDescription(this, m_busy ? localized(QStringLiteral("remote.diagnose.running")) : m_result);
}

void DiagnoseButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    // Palette and enabled changes re-tint, because the icon colour is picked from both the palette
    // and isEnabled.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        tint();
}

void DiagnoseButton::tint()
{
    const QString symbol = m_busy ? QStringLiteral("ellipsis.circle") : QStringLiteral("stethoscope");
    setIcon(SymbolIcon::icon(symbol, isEnabled() ? SystemColors::primary(palette()) : SystemColors::tertiary(palette())));
}
