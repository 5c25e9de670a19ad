#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The small script a terminal runs for one registry command.
namespace CommandScript {

// The interpreter and how it waits for one key press without echoing it.
struct Shell {
    QString path;
    QString keyWait;
};

// zsh when /bin/zsh can run, else bash.
Shell shellFor(const std::function<bool(const QString &path)> &isExecutable);

// The command's name reduced to [A-Za-z0-9._-] (anything else becomes "_"),
// at most 64 characters, then "-", the suffix and ".command".
QString fileName(const QString &commandName, const QString &suffix);

// The script: the shebang; a line that removes the script file as soon as it
// runs; a change to the home folder; the command text unchanged; then the
// finishing text (single-quoted, so it is printed exactly) and the key wait,
// without a final line feed.
QByteArray text(const QString &command, const QString &finishedText, const Shell &shell);

} // namespace CommandScript
