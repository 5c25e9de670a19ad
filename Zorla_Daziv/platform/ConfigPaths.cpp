#include "platform/ConfigPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

bool makePrivateDirectory(const QString &path, QString *error, int ownParts)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QStringList all = path.isEmpty()
        ? QStringList()
        : QDir::cleanPath(QFileInfo(path).absoluteFilePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (ownParts < 1 || all.size() < ownParts)
        return fail(QStringLiteral("no folder"));
    const QStringList parts = all.last(ownParts);
    QString reached = QStringLiteral("/") + all.first(all.size() - ownParts).join(QLatin1Char('/'));
    if (!QDir().mkpath(reached))
        return fail(QStringLiteral("cannot create %1").arg(reached));
    int fd = ::open(QFile::encodeName(reached).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("cannot open %1: %2").arg(reached, QString::fromLocal8Bit(std::strerror(errno))));
    // Each own part is made and opened relative to the one above, never
    // through a link; its mode is changed on what was checked.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        reached = QDir::cleanPath(reached + QLatin1Char('/') + part);
        const QByteArray name = QFile::encodeName(part);
        if (::mkdirat(fd, name.constData(), 0700) != 0 && errno != EEXIST) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return fail(QStringLiteral("cannot create %1: %2").arg(reached, why));
        }
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int openError = errno;
        ::close(fd);
        fd = next;
        if (fd < 0) {
            if (openError == ELOOP || openError == ENOTDIR)
                return fail(QStringLiteral("%1 is a symbolic link or not a folder; it is not followed").arg(reached));
            return fail(QStringLiteral("cannot open %1: %2").arg(reached, QString::fromLocal8Bit(std::strerror(openError))));
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) {
            ::close(fd);
            return fail(QStringLiteral("cannot make %1 private").arg(reached));
        }
        if (info.st_uid != ::geteuid()) {
            ::close(fd);
            return fail(QStringLiteral("%1 belongs to another user").arg(reached));
        }
        if (i == parts.size() - 1 && (info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
            ::close(fd);
            return fail(QStringLiteral("cannot make %1 private").arg(reached));
        }
    }
    ::close(fd);
    return true;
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
