#pragma once

#include <QString>

#include <optional>

// The folders the program needs before anything else runs: the
// configuration folder (made if missing, cleared of temporaries a killed save
// left behind), the state folder and the private runtime folder, each a real
// folder of this user (mode 0700). Each failure is logged.
namespace StartupFolders {

// The runtime folder, or nothing when any of the folders cannot be used.
std::optional<QString> prepare();

} // namespace StartupFolders
