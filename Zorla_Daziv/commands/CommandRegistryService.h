#pragma once

#include "state/Command.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Runs one registry command in a new terminal window: the command goes into
// a small script in the program's private runtime folder
// ($XDG_RUNTIME_DIR/ZorlaDaziv/commands, 0700), created exclusively with
// mode 0700; the terminal runs the script, which removes itself first, and
// a removal 30 s later catches a script that never ran. The program reads
// nothing back.
//
// Every run of a command goes through runInTerminal: the popover's play
// buttons, the Commands pane and the variable prompt. Main thread only.
class CommandRegistryService
{
public:
    // How the terminal was asked; `noTerminal` says none could be found.
    struct Opening {
        bool started = false;
        bool noTerminal = false;
        QString error;
        QString program; // the terminal that was asked, when one was found
    };

    struct Dependencies {
        // The folder for the scripts; empty when there is none.
        std::function<QString()> scriptFolder;
        // Starts a terminal, detached, running the given argument list.
        std::function<Opening(const QStringList &command)> openTerminal;
        // Shows a desktop notification (title, body).
        std::function<void(const QString &title, const QString &body)> notify;
        // Whether a path is an executable file (the shell choice).
        std::function<bool(const QString &path)> isExecutable;
        int removalDelayMs = 30000;
    };

    explicit CommandRegistryService(Dependencies dependencies);

    // The desktop's parts: the runtime folder, the terminal the settings,
    // $TERMINAL and PATH name, and the file system; `notify` as given.
    static Dependencies desktopDependencies(std::function<void(const QString &, const QString &)> notify);

    // Nothing once the terminal was started; otherwise a short failure text
    // (also written to standard output, and shown to the user through
    // `notify`). Callers may ignore it.
    std::optional<QString> runInTerminal(const Command &command) const;

private:
    void notifyFailure(const QString &reason) const;

    Dependencies m_deps;
};
