#pragma once

#include <QString>
#include <QStringList>

// The shell that runs the commands of services and fixes: the user's own one
// when it is a known Bourne-style shell, so their profile (PATH, version
// managers) applies; anything else falls back to /bin/bash.
namespace LoginShell {

QString program();
// login=true: "-l", "-c", command; otherwise "-c", command.
QStringList arguments(const QString &command, bool login);

} // namespace LoginShell
