#include "platform/DetachedLaunch.h"

#include <QProcess>

namespace DetachedLaunch {

bool start(const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    // Qt's detached start gives the child the default dispositions back.
    return QProcess::startDetached(program, arguments, workingDirectory);
}

} // namespace DetachedLaunch
