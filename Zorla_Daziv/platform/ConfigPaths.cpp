#include "platform/ConfigPaths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ConfigPaths {

namespace {

QString environmentPath(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    // Relative values are invalid per the XDG base-directory rules.
    if (value.isEmpty() || !QDir::isAbsolutePath(value))
        return {};
    return value;
}

} // namespace

QString configDirectory()
{
    QString base = environmentPath("XDG_CONFIG_HOME");
    // Not QDir::homePath(): without HOME it answers "/", and the files would
    // land in "/.config".
    if (base.isEmpty()) {
        const QString home = environmentPath("HOME");
        if (home.isEmpty())
            return {};
        base = home + QStringLiteral("/.config");
    }
    return QDir::cleanPath(base + QStringLiteral("/ZorlaDaziv"));
}

QString stateDirectory()
{
    QString base = environmentPath("XDG_STATE_HOME");
    if (base.isEmpty()) {
        const QString home = environmentPath("HOME");
        if (home.isEmpty())
            return {};
        base = home + QStringLiteral("/.local/state");
    }
    return QDir::cleanPath(base + QStringLiteral("/ZorlaDaziv"));
}

QString configDirectoryError()
{
    if (!configDirectory().isEmpty())
        return {};
    return QStringLiteral("neither XDG_CONFIG_HOME nor HOME names an absolute folder");
}

bool makePrivateDirectory(const QString &path, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no folder"));
    if (!QDir().mkpath(path))
        return fail(QStringLiteral("cannot create %1").arg(path));
    // The folder itself is opened without following a link and checked as
    // opened: its mode is changed on what was checked, never on a link's target.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            return fail(QStringLiteral("%1 is a symbolic link or not a folder; it is not followed").arg(path));
        return fail(QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    if (ok && info.st_uid != ::geteuid()) {
        ::close(fd);
        return fail(QStringLiteral("%1 belongs to another user").arg(path));
    }
    ok = ok && ((info.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return ok || fail(QStringLiteral("cannot make %1 private").arg(path));
}

bool ensureConfigDirectory(QString *error)
{
    return makePrivateDirectory(configDirectory(), error);
}

bool ensureStateDirectory(QString *error)
{
    return makePrivateDirectory(stateDirectory(), error);
}

QString runtimeDirectory(QString *error)
{
    QString base = environmentPath("XDG_RUNTIME_DIR");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        return {};
    const QString path = QDir::cleanPath(base + QStringLiteral("/ZorlaDaziv"));
    return makePrivateDirectory(path, error) ? path : QString();
}

QString settingsFilePath()
{
    const QString directory = configDirectory();
    return directory.isEmpty() ? QString() : directory + QStringLiteral("/settings.ini");
}

} // namespace ConfigPaths
