#pragma once

#include <QString>

#include <optional>

// The Exec key of a desktop entry holds a command line in two layers of
// escaping: each argument is quoted by the desktop-entry rules, and the whole
// value is then escaped as a desktop-entry string. These two functions do and
// undo both layers for a program path without arguments.
namespace DesktopEntryExec {

// The value for "Exec=" that starts `program`, always double-quoted. Empty
// when the path holds a control character, which no Exec value can carry.
QString quoteProgram(const QString &program);

// The program an Exec value starts (its first argument, unquoted); nothing
// when the value is empty or its quoting is broken.
std::optional<QString> program(const QString &execValue);

} // namespace DesktopEntryExec
