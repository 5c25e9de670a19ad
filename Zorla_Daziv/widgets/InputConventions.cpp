#include "widgets/InputConventions.h"

#include "widgets/AccessibleCombos.h"
#include "widgets/AccessibleMenus.h"
#include "widgets/FocusInView.h"
#include "widgets/InertControl.h"
#include "widgets/ReturnPress.h"
#include "widgets/WheelGuard.h"

namespace InputConventions {

void install()
{
    AccessibleMenus::install();
    AccessibleCombos::install();
    InertControl::install();
    WheelGuard::install();
    FocusInView::install();
    ReturnPress::install();
}

} // namespace InputConventions
