#include "platform/ConfigPaths.h"

#include <QDir>
#include <QFile>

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
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/ZorlaDaziv"));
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
    const QString base = environmentPath("XDG_RUNTIME_DIR");
    const QString path = base.isEmpty() ? configDirectory() + QStringLiteral("/run")
                                        : QDir::cleanPath(base + QStringLiteral("/ZorlaDaziv"));
    return makePrivateDirectory(path) ? path : QString();
}

QString settingsFilePath()
{
    return configDirectory() + QStringLiteral("/settings.ini");
}

} // namespace ConfigPaths
