#pragma once

#include <QString>

#include <optional>

// The folders the program needs before anything else runs: the
// configuration folder (made if missing, cleared of temporaries a killed save
// left behind) and the private runtime folder. Each failure is logged.
namespace StartupFolders {

// The runtime folder, or nothing when either folder cannot be used.
std::optional<QString> prepare();

} // namespace StartupFolders
