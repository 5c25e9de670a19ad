#pragma once

#include "platform/UniqueFd.h"

#include <QString>

// Where the program keeps its files. Nothing here falls back to a shared
// temporary folder: a missing home is an error the caller sees, as an empty
// path that every read and write refuses.
namespace ConfigPaths {

// $XDG_CONFIG_HOME/ZorlaDaziv, or $HOME/.config/ZorlaDaziv. Not created.
// Empty when neither names an absolute folder.
QString configDirectory();

// Why configDirectory() is empty; empty while it is not.
QString configDirectoryError();

// Creates the configuration folder (0700) when missing and tightens its mode.
// Returns false (with the reason in `error`) when it cannot be created, or
// is a symbolic link or another user's.
bool ensureConfigDirectory(QString *error = nullptr);

// <runtime folder>/ZorlaDaziv (0700) for files handed to other programs and
// the single-instance lock. The runtime folder is $XDG_RUNTIME_DIR, else
// Qt's fallback, which it accepts only when owned by the user with mode
// 0700. Created when missing; empty on failure.
QString runtimeDirectory(QString *error = nullptr);

// $XDG_STATE_HOME/ZorlaDaziv, or $HOME/.local/state/ZorlaDaziv: what the
// program keeps between runs that is not configuration (the output of
// services). Not created; empty when neither names an absolute folder.
QString stateDirectory();

// Creates the state folder (0700) when missing and tightens its mode. False
// (with the reason in `error`) when there is none, it cannot be created, or
// it is a symbolic link or another user's.
bool ensureStateDirectory(QString *error = nullptr);

// The settings file inside the configuration folder; empty without one.
QString settingsFilePath();

// Creates a folder and all its parents, then sets the folder's mode to 0700.
// The last `ownParts` parts of the path are the program's own folders: each
// is made (0700) and opened relative to the one above without following a
// link, so nothing is made or changed in a link's target, and each must be
// this user's. The parts above them are the user's folders ($HOME, the XDG
// folders), which may be links. False, with the reason in `error`, when an
// own part is a link, not a folder or another user's, or cannot be made.
bool makePrivateDirectory(const QString &path, QString *error = nullptr, int ownParts = 1);

// The same folder opened, for work relative to it (openat, unlinkat), so
// nothing done there can be led elsewhere by a link put in later. The
// user's folders above that are missing are made 0700. With Missing::fail
// nothing is made: a missing part is refused with `missing` set.
enum class Missing { make, fail };
struct PrivateDirectory {
    UniqueFd fd; // open when the folder could be used
    QString error; // why not
    bool missing = false;
};
PrivateDirectory openPrivateDirectory(const QString &path, int ownParts, Missing missing);

} // namespace ConfigPaths
