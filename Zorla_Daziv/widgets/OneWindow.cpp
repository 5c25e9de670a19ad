/*
 * Places and raises top-level windows: raiseIfOpen reports whether an existing window was brought
 * forward, and showCentred centres a new one before showing it.
 */
#include "widgets/OneWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace OneWindow {

bool raiseIfOpen(QWidget *open)
{
    if (!open)
        return false;
    bringForward(open);
    return true;
}

void bringForward(QWidget *window)
{
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

void centre(QWidget *window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // With no primary screen the first one is used; with none at all the window is not moved.
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void showCentred(QWidget *window)
{
    centre(window);
    bringForward(window);
}

} // namespace OneWindow
