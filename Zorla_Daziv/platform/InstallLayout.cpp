#include "platform/InstallLayout.h"

#include "platform/DesktopEntryExec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString installPrefix(const QString &programFolder)
{
    return QDir::cleanPath(programFolder + QStringLiteral("/" ZORLA_INSTALL_BIN_TO_PREFIX));
}

// The Exec value of an entry's [Desktop Entry] group; empty when unreadable.
QString execValue(const QString &entryPath)
{
    QFile file(entryPath);
    // A desktop entry is a few hundred bytes; anything huge is not ours.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return {};
    bool inMainGroup = false;
    for (const QByteArray &rawLine : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inMainGroup = line == QLatin1String("[Desktop Entry]");
        else if (inMainGroup && line.startsWith(QLatin1String("Exec=")))
            return line.mid(5).trimmed();
    }
    return {};
}

QString programOf(const QString &entryPath)
{
    const std::optional<QString> program = DesktopEntryExec::program(execValue(entryPath));
    if (!program || program->isEmpty())
        return {};
    const QString found = program->contains(QLatin1Char('/')) ? *program : QStandardPaths::findExecutable(*program);
    return !found.isEmpty() && QFileInfo(found).isExecutable() ? found : QString();
}

} // namespace

QString InstallLayout::outputKeeper(const QString &programFolder)
{
    return installPrefix(programFolder) + QStringLiteral("/" ZORLA_INSTALL_LIBEXECDIR "/zorla-varuv/zorla-varuv-output");
}

QString InstallLayout::dataFolder(const QString &programFolder)
{
    return installPrefix(programFolder) + QStringLiteral("/" ZORLA_INSTALL_DATADIR "/zorla-varuv");
}

QString InstallLayout::installedProgram(const QString &programFolder, const QStringList &applicationFolders)
{
    const QString own = installPrefix(programFolder) + QStringLiteral("/" ZORLA_INSTALL_DATADIR "/applications/")
        + QLatin1String(desktopEntryName);
    if (QFileInfo::exists(own))
        return programOf(own);
    for (const QString &folder : applicationFolders) {
        const QString entry = folder + QLatin1Char('/') + QLatin1String(desktopEntryName);
        if (QFileInfo::exists(entry))
            return programOf(entry);
    }
    return {};
}
