#pragma once

#include <QObject>

class QWidget;

// The mouse wheel over a closed menu, a stepper, a slider or a tab row that
// does not have the keyboard focus scrolls the page under it instead of
// changing the value, and takes no focus: a value changes only where the
// user is working. One filter on the application covers every such control
// of every window; the turn goes to the scroll area around the control.
class WheelGuard : public QObject
{
    Q_OBJECT
public:
    // Installs the filter once; later calls do nothing.
    static void install();

    // Whether a wheel turn over `widget` passes it by, to the page.
    static bool passesBy(const QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
