#pragma once

#include <QList>

class QAbstractButton;

// A group of exclusive buttons (segments, sidebar rows, chips of a choice)
// is entered by Tab, or Shift+Tab, on its chosen item, as the desktop's
// radio groups are: only that one is a Tab stop (the first when none is
// chosen), and the arrow keys move among them.
namespace ExclusiveTabStop {

// Keeps the group's Tab stop on its chosen button from now on.
void follow(const QList<QAbstractButton *> &buttons);

// Puts the Tab stop on the chosen button now; for a choice set with the
// buttons' signals blocked.
void settle(const QList<QAbstractButton *> &buttons);

// The buttons of a list of a kind of button, as the calls above take them.
template <typename Button>
QList<QAbstractButton *> group(const QList<Button *> &buttons)
{
    QList<QAbstractButton *> all;
    for (Button *button : buttons)
        all.append(button);
    return all;
}

} // namespace ExclusiveTabStop
