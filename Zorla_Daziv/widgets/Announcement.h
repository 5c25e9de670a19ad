#pragma once

#include <QString>

class QWidget;

// Something a screen reader should say now, such as a result that came in.
// Qt's bridge passes no announcement to the reader; what a reader speaks is
// a change of the focused control's description, so that is where it goes.
namespace Announcement {

// Says `text` as the description of the control that has the focus in the
// window of `within`; nothing when the focus is in another window or inside
// `except`. The control's own description comes back once the focus leaves
// it.
void tell(const QWidget *within, const QString &text, const QWidget *except = nullptr);

// Gives `control` the focus with `text` as its description, so that a
// reader hears both at once rather than the control and then the text.
// Its own description comes back once the focus leaves it.
void focusTelling(QWidget *control, const QString &text);

} // namespace Announcement
