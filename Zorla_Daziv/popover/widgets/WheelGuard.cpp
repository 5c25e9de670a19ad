#include "popover/widgets/WheelGuard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QTabBar>

void WheelGuard::install()
{
    static const bool installed = [] {
        qApp->installEventFilter(new WheelGuard(qApp));
        return true;
    }();
    Q_UNUSED(installed);
}

bool WheelGuard::passesBy(const QWidget *widget)
{
    if (!widget)
        return false;
    if (!qobject_cast<const QComboBox *>(widget) && !qobject_cast<const QAbstractSpinBox *>(widget)
        && !qobject_cast<const QAbstractSlider *>(widget) && !qobject_cast<const QTabBar *>(widget))
        return false;
    // A scroll bar is the page's own.
    if (qobject_cast<const QScrollBar *>(widget))
        return false;
    const QWidget *focused = QApplication::focusWidget();
    return !(focused && (focused == widget || widget->isAncestorOf(focused)));
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel || !watched->isWidgetType() || !passesBy(static_cast<QWidget *>(watched)))
        return false;
    // Refused and left unaccepted: the application hands it on to the parents,
    // up to the scroll area of the page.
    event->ignore();
    return true;
}
