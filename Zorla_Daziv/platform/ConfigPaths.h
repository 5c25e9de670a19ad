#pragma once

#include <QString>

// Where the program keeps its files. Nothing here falls back to a shared
// temporary folder: a missing home is an error the caller sees.
namespace ConfigPaths {

// $XDG_CONFIG_HOME/ZorlaDaziv, or ~/.config/ZorlaDaziv. Not created.
QString configDirectory();

// Creates the configuration folder (0700) when missing and tightens its mode.
// Returns false when it cannot be created.
bool ensureConfigDirectory();

// $XDG_RUNTIME_DIR/ZorlaDaziv (0700) for files handed to other programs and
// the single-instance lock; without XDG_RUNTIME_DIR, a "run" folder inside
// the configuration folder. Created when missing; empty on failure.
QString runtimeDirectory();

// The settings file inside the configuration folder.
QString settingsFilePath();

// Creates a folder and all its parents, then sets the folder's mode to 0700.
bool makePrivateDirectory(const QString &path);

} // namespace ConfigPaths
