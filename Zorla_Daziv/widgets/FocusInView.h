#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Whatever takes the focus, by Tab, by a click, by the program (a new
// editor's first field, a field with a wrong value) or at a screen reader's
// request, is scrolled into view in every scroll area around it, once the
// layouts have placed it, and again when the content around it changes
// size (rows shown above it); so is a button pressed without the mouse (a
// screen reader presses through its action, without moving the focus). A
// one-line field longer than its box comes on screen showing its start, not
// its end. One watcher for the whole application.
class FocusInView : public QObject
{
    Q_OBJECT
public:
    // Starts the watcher once; later calls do nothing.
    static void install();

    // Scrolls every scroll area around `widget` so it shows, with a margin.
    static void reveal(QWidget *widget);
    // The same once the layouts have placed it, for something that appears
    // without taking the focus (a validation message). The focused control
    // stays in view: when both do not fit, the focus wins.
    static void revealSoon(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    void focusMoved(QWidget *now);
    void buttonClicked(QWidget *button);

    QPointer<QWidget> m_pending;
    QPointer<QObject> m_mousePressed;
};
