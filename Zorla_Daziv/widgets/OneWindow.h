#pragma once

class QWidget;

// Only one window of a kind: asked again, the open one comes forward
// instead of a second. The caller keeps its window (a QPointer, or a child
// found by name); these place it and bring it forward the same way in every
// window of the program.
namespace OneWindow {

// Brings `open` forward (below) when there is one: true, and the caller is
// done; false, and the caller makes its window.
bool raiseIfOpen(QWidget *open);

// Shows the window, restored first if minimised, above the others and active.
void bringForward(QWidget *window);

// Places a window in the middle of the screen's free area (the primary
// screen, else the first; nowhere when there is none).
void centre(QWidget *window);

// A new window: centred, then brought forward.
void showCentred(QWidget *window);

} // namespace OneWindow
