#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

// Opens the desktop's terminal (the one TerminalLauncher chooses) on a
// small script: written into a private folder (0700, made when missing),
// created exclusively with mode 0700, run by the terminal as its command in
// `workingDirectory`. The script removes itself as it starts; a removal
// after `removalDelay` catches one that never ran. Main thread.
namespace TerminalScript {

struct Failure {
    enum class Kind {
        noFolder,   // the working folder does not exist (detail: the folder)
        notWritten, // the script could not be written (detail: why)
        noTerminal, // no terminal program was found
        notStarted, // the terminal did not start (detail: its program)
    };
    Kind kind;
    QString detail;
};

// Nothing once the terminal was started.
std::optional<Failure> open(const QString &scriptFolder, const QString &fileName, const QByteArray &script,
                            const QString &workingDirectory,
                            std::chrono::milliseconds removalDelay = std::chrono::seconds(30));

// The script of a terminal in a folder: /bin/sh removes the script, changes
// to `folder` and replaces itself by `shell` started as a login shell. Both
// paths are quoted, so they are never read as shell text.
QByteArray loginShellIn(const QString &folder, const QString &shell);

} // namespace TerminalScript
