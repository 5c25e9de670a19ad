#pragma once

#include <QString>
#include <QStringList>

// Starts a program that lives on by itself, neither waited for nor ended with
// this one: a browser, an editor, a terminal, a desktop tool, the install
// command. An argument list, never a shell; the child gets the default
// signal dispositions back (this program ignores SIGPIPE). Every such start of
// the program goes through here.
namespace DetachedLaunch {

// True once `program` runs (it was found, and could be run in
// `workingDirectory`, the current folder when empty).
bool start(const QString &program, const QStringList &arguments, const QString &workingDirectory = {});

} // namespace DetachedLaunch
