#include "platform/DetachedLaunch.h"

#include "platform/ProcessFamily.h"
#include "platform/ProgramEnvironment.h"

#include <QProcess>

namespace DetachedLaunch {

bool start(const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setProcessEnvironment(ProgramEnvironment::forChildProcesses());
    // Qt's detached start gives the child the default dispositions back. It
    // waits for its go-between child itself: the reaper of orphans leaves
    // the program's children alone meanwhile.
    const ProcessFamily::Spawning spawning;
    return process.startDetached();
}

} // namespace DetachedLaunch
