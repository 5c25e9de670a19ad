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

namespace {

// The controls whose value the wheel changes; a scroll bar is the page's own.
bool guarded(const QObject *object)
{
    return (qobject_cast<const QComboBox *>(object) || qobject_cast<const QAbstractSpinBox *>(object)
            || qobject_cast<const QAbstractSlider *>(object) || qobject_cast<const QTabBar *>(object))
        && !qobject_cast<const QScrollBar *>(object);
}

} // namespace

bool WheelGuard::passesBy(const QWidget *widget)
{
    if (!widget || !guarded(widget))
        return false;
    const QWidget *focused = QApplication::focusWidget();
    return !(focused && (focused == widget || widget->isAncestorOf(focused)));
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    // The window system's wheel gives a control with wheel focus the focus
    // before any filter sees the turn, and the next notch would then change
    // its value: these controls take the focus from Tab and clicks only.
    if (event->type() == QEvent::Polish && guarded(watched)) {
        auto *widget = static_cast<QWidget *>(watched);
        if ((widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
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
