/*
 * Finds the program's folders under the XDG base directories, falling back to HOME, and makes or
 * opens them privately. configDirectory, stateDirectory and runtimeDirectory each append
 * ZorlaDaziv to a base taken from the environment. The ensure functions and runtimeDirectory pass
 * the result to openPrivateDirectory, which walks the last ownParts components by descriptor,
 * checks each one's owner and sets the last to mode 0700. settingsFilePath only names a file in
 * the config folder and creates nothing.
 */
#include "platform/ConfigPaths.h"

#include "platform/PrivateFiles.h"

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
    // An unset, empty or relative value reads as empty, so "cfg" in XDG_CONFIG_HOME falls through
    // to HOME.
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
    // cleanPath drops doubled and trailing slashes, so an XDG_CONFIG_HOME of "/x/" gives
    // "/x/ZorlaDaziv".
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
    // Empty when the config folder can be named; the reason otherwise.
    if (!configDirectory().isEmpty())
        return {};
    return QStringLiteral("neither XDG_CONFIG_HOME nor HOME names an absolute folder");
}

PrivateDirectory openPrivateDirectory(const QString &path, int ownParts, Missing missing)
{
    PrivateDirectory result;
    const auto fail = [&result](const QString &why) {
        result.error = why;
        return std::move(result);
    };
    const auto absent = [&result, &fail](const QString &folder) {
        result.missing = true;
        return fail(QStringLiteral("%1 does not exist").arg(folder));
    };
    // The path is made absolute and split: "/home/u/.config/ZorlaDaziv" with ownParts 1 gives
    // parts [ZorlaDaziv] and reached "/home/u/.config". An empty path or "/" splits into nothing
    // and fails.
    const QStringList all = path.isEmpty()
        ? QStringList()
        : QDir::cleanPath(QFileInfo(path).absoluteFilePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (ownParts < 1 || all.size() < ownParts)
        return fail(QStringLiteral("no folder"));
    const QStringList parts = all.last(ownParts);
    QString reached = QStringLiteral("/") + all.first(all.size() - ownParts).join(QLatin1Char('/'));
    // The user's folders above may be links; those made here are private,
    // as the base directory rules ask.
    if (!QFileInfo(reached).isDir()) {
        // Only Missing::fail reports a missing upper folder; any other mode makes it through
        // PrivateFiles::ensureFolder.
        if (missing == Missing::fail)
            return absent(reached);
        if (!PrivateFiles::ensureFolder(reached, &result.error))
            return fail(QStringLiteral("cannot create %1: %2").arg(reached, result.error));
    }
    UniqueFd fd(::open(QFile::encodeName(reached).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return fail(QStringLiteral("cannot open %1: %2").arg(reached, QString::fromLocal8Bit(std::strerror(errno))));
    // Each own part is made and opened relative to the one above, never
    // through a link; its mode is changed on what was checked.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        reached = QDir::cleanPath(reached + QLatin1Char('/') + part);
        const QByteArray name = QFile::encodeName(part);
        // Because EEXIST is accepted, an existing folder passes on to the checks below; modes
        // other than make never create.
        if (missing == Missing::make && ::mkdirat(fd.get(), name.constData(), 0700) != 0 && errno != EEXIST)
            return fail(QStringLiteral("cannot create %1: %2").arg(reached, QString::fromLocal8Bit(std::strerror(errno))));
        fd = UniqueFd(::openat(fd.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) {
            const int openError = errno;
            if (openError == ENOENT && missing == Missing::fail)
                return absent(reached);
            if (openError == ELOOP || openError == ENOTDIR)
                return fail(QStringLiteral("%1 is a symbolic link or not a folder; it is not followed").arg(reached));
            return fail(QStringLiteral("cannot open %1: %2").arg(reached, QString::fromLocal8Bit(std::strerror(openError))));
        }
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode))
            return fail(QStringLiteral("cannot make %1 private").arg(reached));
        // Every own part must belong to the effective user, not only the last one.
        if (info.st_uid != ::geteuid())
            return fail(QStringLiteral("%1 belongs to another user").arg(reached));
        // Only the last part is set to 0700; the parts between are checked for their owner only
        // and keep their mode, which mkdirat gives as 0700 less the umask.
        if (i == parts.size() - 1 && (info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0)
            return fail(QStringLiteral("cannot make %1 private").arg(reached));
    }
    // The last part's descriptor stays open for the caller; every failure returns with it unset
    // and the error filled in.
    result.fd = std::move(fd);
    return result;
}

bool makePrivateDirectory(const QString &path, QString *error, int ownParts)
{
    const PrivateDirectory opened = openPrivateDirectory(path, ownParts, Missing::make);
    // The caller's error is written only on failure; the descriptor closes when opened goes.
    if (error && opened.fd.get() < 0)
        *error = opened.error;
    return opened.fd.get() >= 0;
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
    // Without an absolute XDG_RUNTIME_DIR, Qt's runtime location is used; if that is empty too,
    // the answer is empty and error is left unchanged.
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
    // Empty when the config folder cannot be named, as for configDirectory.
    return directory.isEmpty() ? QString() : directory + QStringLiteral("/settings.ini");
}

} // namespace ConfigPaths
