#include "platform/ProgramEnvironment.h"

#include "platform/Diagnostics.h"

#include <QList>

#include <cstdlib>
#include <dirent.h>

extern char **environ;

namespace ProgramEnvironment {

namespace {

// Names set for this program alone. Written only while no other thread
// runs, read afterwards: like the environment itself, it never changes once
// a second thread could look.
QList<QByteArray> &programOnly()
{
    // Never destroyed: children are started on the pool's threads, which
    // are not waited for at quit, while the statics are.
    static QList<QByteArray> *const names = new QList<QByteArray>;
    return *names;
}

bool mayChange(const char *name)
{
    if (isSingleThreaded())
        return true;
    Diagnostics::log(u"App", QStringLiteral("\u274C Environment not changed once threads run name=%1")
                                 .arg(QString::fromLatin1(name)));
    return false;
}

QByteArray nameOf(const QByteArray &entry)
{
    return entry.left(entry.indexOf('='));
}

} // namespace

bool isSingleThreaded()
{
    DIR *tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return false;
    int count = 0;
    while (const dirent *entry = ::readdir(tasks)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(tasks);
    return count == 1;
}

bool set(const char *name, const QByteArray &value)
{
    return mayChange(name) && ::setenv(name, value.constData(), 1) == 0;
}

bool unset(const char *name)
{
    return mayChange(name) && ::unsetenv(name) == 0;
}

bool setForThisProgramOnly(const char *name, const QByteArray &value)
{
    if (!set(name, value))
        return false;
    programOnly().append(QByteArray(name));
    return true;
}

std::vector<QByteArray> forChildren()
{
    std::vector<QByteArray> entries;
    for (char **e = environ; e && *e; ++e) {
        QByteArray entry(*e);
        if (!programOnly().contains(nameOf(entry)))
            entries.push_back(std::move(entry));
    }
    return entries;
}

QProcessEnvironment forChildProcesses()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QByteArray &name : std::as_const(programOnly()))
        environment.remove(QString::fromLocal8Bit(name));
    return environment;
}

} // namespace ProgramEnvironment
