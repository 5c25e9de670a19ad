#pragma once

#include <QString>
#include <QStringList>

// The shell that runs the commands of services and fixes: the user's own one
// when it is a known Bourne-style shell, so their profile (PATH, version
// managers) applies; anything else falls back to /bin/bash.
namespace LoginShell {

QString program();
// The shell a terminal opens for the user: $SHELL when it names an
// executable file by its full path, else the one of the password database
// when it can run, else /bin/sh.
QString interactive();
// login=true: "-l", "-c", command; otherwise "-c", command.
QStringList arguments(const QString &command, bool login);

} // namespace LoginShell
