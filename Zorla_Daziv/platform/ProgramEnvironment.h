#pragma once

#include <QByteArray>
#include <QProcessEnvironment>

#include <vector>

// The program's own environment changes only at its start, before a second
// thread runs: glibc's getenv, which Qt's threads call (the D-Bus
// connection, name look-ups), is not safe against a change made meanwhile.
// A change asked for once another thread runs is refused and logged. What a
// child starts with is handed to it explicitly (forChildren), so what was
// set for this program alone reaches no child and never has to be taken
// back.
namespace ProgramEnvironment {

// Whether the calling thread is the only one of the process.
bool isSingleThreaded();

// Sets or removes `name` for this program and its children; false, and
// nothing changed, once another thread runs.
bool set(const char *name, const QByteArray &value);
bool unset(const char *name);
// Sets `name` for this program alone: children start without it.
bool setForThisProgramOnly(const char *name, const QByteArray &value);

// The environment a child starts with, as "NAME=value" entries.
std::vector<QByteArray> forChildren();
// The same for a QProcess.
QProcessEnvironment forChildProcesses();

} // namespace ProgramEnvironment
