#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Starts the desktop's terminal, detached, in a folder, optionally running a
// command given as an argument list (never as shell text). The terminal is
// the first that can be found of: the "terminal.command" setting, $TERMINAL,
// x-terminal-emulator, gnome-terminal, konsole, xfce4-terminal,
// mate-terminal, tilix, alacritty, kitty, foot, xterm.
//
// The setting is a program and its arguments, split like a shell would split
// them (but never run by one); a word "{command}" (or "{script}") stands for
// the command's arguments (otherwise they follow at the end) and a word
// "{dir}" for the folder.
namespace TerminalLauncher {

struct Launch {
    QString program;
    QStringList arguments;
};

// The program lookup: its full path, or empty when it is not on PATH.
using Finder = std::function<QString(const QString &program)>;

// The first usable terminal, or nothing (with the reason in `error`).
std::optional<Launch> resolve(const QString &settingTemplate, const QString &terminalVariable,
                              const QString &directory, const QStringList &command, const Finder &find,
                              QString *error = nullptr);

// resolve() with the setting, $TERMINAL and PATH of this program.
std::optional<Launch> resolveHere(const QString &directory, const QStringList &command, QString *error = nullptr);

// What the user sets to choose the terminal, as written, for the texts that
// say so: the setting's key, the file that holds it and the variable.
QStringList choiceNames();

} // namespace TerminalLauncher
