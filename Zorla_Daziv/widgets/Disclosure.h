#pragma once

class QAbstractButton;
class QWidget;

// A button that shows and hides a part of its window (folded lines under
// it), as a screen reader meets it: a push button that is expandable, and
// expanded while the part shows, collapsed while it is hidden. When the
// part shows or hides, the change is told where the focus is: the
// platform's bridge passes no expanded or collapsed change on, so the
// focused button is told again, with its new state.
namespace Disclosure {

// Makes `button` the one that shows and hides `content`; call right after
// making it, before a screen reader has asked about it.
void attach(QAbstractButton *button, QWidget *content);

} // namespace Disclosure
