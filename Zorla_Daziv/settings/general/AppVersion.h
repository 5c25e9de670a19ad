#pragma once

#include <QString>

// The program's version and build number as the build set them, "?" when
// the build left one empty. The bug report's diagnostics use them too.
QString appVersionString();
QString appBuildString();

// The same rule for any text: "?" in place of an empty one.
QString versionOrUnknown(const char *text);
