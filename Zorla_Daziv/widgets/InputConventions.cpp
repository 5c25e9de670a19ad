#include "widgets/InputConventions.h"

#include "widgets/AccessibleCombos.h"
#include "widgets/AccessibleMenus.h"
#include "widgets/FocusInView.h"
#include "widgets/InertControl.h"
#include "widgets/ReturnPress.h"
#include "widgets/WheelGuard.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace InputConventions {

namespace {

constexpr char toldToolTip[] = "zorlaToldToolTip";

// A control without a description of its own is described by its tooltip,
// and Qt tells a reader of no change of that: a reader would keep saying
// the first one it read. A tooltip that changes is told as a change of the
// description; one set again unchanged is not.
void toolTipChanged(QWidget *widget)
{
    if (!widget->accessibleDescription().isEmpty())
        return;
    const QVariant told = widget->property(toldToolTip);
    const QString now = widget->toolTip();
    if (told.isValid() && told.toString() == now)
        return;
    widget->setProperty(toldToolTip, now);
    // Nobody has read a control that has not shown yet.
    if (widget->isVisible() && QAccessible::isActive()) {
        QAccessibleEvent event(widget, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
}

// One look at every widget as it shows, for the conventions that act on
// what opens (menus, a combo box's list), and as its tooltip changes,
// rather than one filter each.
class ShowWatch : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::ToolTipChange) {
            toolTipChanged(widget);
        } else if (event->type() == QEvent::Show) {
            AccessibleMenus::shown(widget);
            AccessibleCombos::shown(widget);
        }
        return false;
    }
};

} // namespace

void install()
{
    static const bool installed = [] {
        if (qApp)
            qApp->installEventFilter(new ShowWatch(qApp));
        return true;
    }();
    Q_UNUSED(installed);
    AccessibleMenus::install();
    InertControl::install();
    WheelGuard::install();
    FocusInView::install();
    ReturnPress::install();
}

} // namespace InputConventions
