/*
 * Expands "~" and "~/…" to the home folder, "~/log" giving home plus "/log"; anything else is
 * unchanged.
 */
#include "runtime/LogPaths.h"

#include <QDir>

namespace LogPaths {

QString expandHome(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

} // namespace LogPaths
