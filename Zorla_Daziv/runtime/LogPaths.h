#pragma once

#include <QString>

// Paths of log files as services name them.
namespace LogPaths {

// A leading "~" (alone or before "/") is the home folder.
QString expandHome(const QString &path);

} // namespace LogPaths
