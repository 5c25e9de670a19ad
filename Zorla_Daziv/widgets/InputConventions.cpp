#include "widgets/InputConventions.h"

#include "widgets/AccessibleCombos.h"
#include "widgets/AccessibleMenus.h"
#include "widgets/FocusInView.h"
#include "widgets/InertControl.h"
#include "widgets/ReturnPress.h"
#include "widgets/WheelGuard.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace InputConventions {

namespace {

// One look at every widget as it shows, for the conventions that act on
// what opens (menus, a combo box's list), rather than one filter each.
class ShowWatch : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        AccessibleMenus::shown(widget);
        AccessibleCombos::shown(widget);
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
