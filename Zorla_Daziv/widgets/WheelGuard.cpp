#include "widgets/WheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QTabBar>
#include <QWheelEvent>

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
    auto *widget = static_cast<QWidget *>(watched);
    // To the scroll area of the page, as if the wheel turned over its empty
    // part; without one, refused and unaccepted, for the parents to take.
    for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        auto *scroll = qobject_cast<QAbstractScrollArea *>(up);
        if (!scroll || !scroll->viewport()->isAncestorOf(widget))
            continue;
        const auto *turn = static_cast<QWheelEvent *>(event);
        QWheelEvent passed(scroll->viewport()->mapFromGlobal(turn->globalPosition()), turn->globalPosition(),
                           turn->pixelDelta(), turn->angleDelta(), turn->buttons(), turn->modifiers(), turn->phase(),
                           turn->inverted(), turn->source());
        QCoreApplication::sendEvent(scroll->viewport(), &passed);
        event->setAccepted(passed.isAccepted());
        return true;
    }
    event->ignore();
    return true;
}
