#pragma once

#include <QString>

// Paths the user typed (log files, working folders, key files).
namespace HomePath {

// A leading "~" (alone or before "/") is the home folder.
QString expand(const QString &path);

} // namespace HomePath
