#include "platform/ConfigPaths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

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

QString configDirectoryError()
{
    if (!configDirectory().isEmpty())
        return {};
    return QStringLiteral("neither XDG_CONFIG_HOME nor HOME names an absolute folder");
}

bool makePrivateDirectory(const QString &path)
{
    if (path.isEmpty() || !QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool ensureConfigDirectory()
{
    return makePrivateDirectory(configDirectory());
}

QString runtimeDirectory()
{
    QString base = environmentPath("XDG_RUNTIME_DIR");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        return {};
    const QString path = QDir::cleanPath(base + QStringLiteral("/ZorlaDaziv"));
    return makePrivateDirectory(path) ? path : QString();
}

QString settingsFilePath()
{
    const QString directory = configDirectory();
    return directory.isEmpty() ? QString() : directory + QStringLiteral("/settings.ini");
}

} // namespace ConfigPaths
