#pragma once

#include <QKeySequence>

#include <functional>

class QWidget;

// The desktop's standard quit keys (Ctrl+Q), where a window that shows the
// popover's content answers them with the program's quit flow, question
// included; the keyboard's way to the tray menu's Quit.
namespace QuitKeys {

QKeySequence sequence();

// While `window` is active, the keys run `quit`. Nothing when `quit` is empty.
void attach(QWidget *window, const std::function<void()> &quit);

} // namespace QuitKeys
