#pragma once

#include <QObject>

// Return (or Enter) on a focused button presses it, as Space does, in every
// window: in a sheet it presses the focused chip instead of the sheet's
// default button, and a form's buttons that are nobody's default still
// answer it. A button with a menu opens it; a switch or a choice (a
// checkable button) is left to Space. One filter on the application covers
// every button.
class ReturnPress : public QObject
{
    Q_OBJECT
public:
    // Installs the filter once; later calls do nothing.
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
