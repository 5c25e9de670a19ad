#pragma once

class QAbstractButton;
class QMenu;
class QWidget;

// What a screen reader needs of our menus, for every menu of the program:
// - an open popup menu is a child of the application, so it and its items
//   can be found and chosen while it is open (the platform's bridge lists
//   only the application's windows that are not popups);
// - a button with a menu opens it through its accessible press or show-menu
//   action with popup(), so the reader's call returns at once instead of
//   waiting in the menu's own event loop until it closes (and a tool button
//   that opens its menu on press gets an action that works at all), and
//   says it has a popup, also when it gets its menu after it was first
//   asked about;
// - an item chosen through its press action closes its menu, as a click does;
// - a menu opened by a key opens with its first item current, which a
//   reader hears as the focus going there (one opened by a screen reader's
//   action is the reader's to walk).
namespace AccessibleMenus {

enum class Opening { byPointer, byKeys };

// Installs the accessibility factory once; later calls do nothing. It must
// come before anything asks for the application's accessible interface.
void install();

// Told of each widget as it shows (InputConventions' one watch): a menu
// closes once an item is chosen, and a button that has a menu by now is a
// menu button to a screen reader.
void shown(QWidget *widget);

// The menu a button opens: a push button's or a tool button's own menu, or
// the one attached below.
QMenu *menuOf(const QAbstractButton *button);

// Makes `menu` the menu `button` opens with popup() on a click, a key or a
// screen reader's action, and the button a menu button to a screen reader.
// Unlike a push button's own menu it holds no caller in the menu's event
// loop while it is open.
void attach(QAbstractButton *button, QMenu *menu);

// Opens a button's menu under it and returns at once.
void popUp(QAbstractButton *button, Opening opening = Opening::byPointer);

} // namespace AccessibleMenus
