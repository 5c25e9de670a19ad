#pragma once

// The program's ways with the keyboard, the wheel and screen readers, the
// same in every window: menus a screen reader can open and read
// (AccessibleMenus), combo boxes whose list takes a screen reader's choice
// (AccessibleCombos), buttons that cannot act now but are still reached and
// say why (InertControl), the wheel that changes no value it passes over
// (WheelGuard), the focused control always in view (FocusInView), Return
// that presses the focused button (ReturnPress).
namespace InputConventions {

// Installs them all once; later calls do nothing. Called by every window's
// root view before it is shown, and by the program at start.
void install();

} // namespace InputConventions
