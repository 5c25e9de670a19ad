#include "platform/AutostartEntry.h"

#include "platform/AtomicFile.h"
#include "platform/ConfigPaths.h"
#include "platform/DesktopEntryExec.h"
#include "platform/InstallLayout.h"
#include "platform/OwnFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

// The keys of the [Desktop Entry] group; other groups and comments are skipped.
QHash<QString, QString> desktopEntryKeys(const QByteArray &text)
{
    QHash<QString, QString> keys;
    bool inMainGroup = false;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!keys.contains(key)) // the first occurrence counts
            keys.insert(key, line.mid(eq + 1).trimmed());
    }
    return keys;
}

constexpr char legacyFileName[] = "zorla-varuv.desktop";

bool samePath(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

AutostartEntry::AutostartEntry(const QString &filePath, const QString &executablePath)
    : m_filePath(filePath)
    , m_executablePath(executablePath)
{
}

QString AutostartEntry::defaultFilePath()
{
    // The configuration folder sits in the XDG config home; autostart beside
    // it. Without a home there is no such folder: empty, as for the config.
    const QString configDirectory = ConfigPaths::configDirectory();
    if (configDirectory.isEmpty())
        return {};
    return QFileInfo(configDirectory).path() + QStringLiteral("/autostart/") + QLatin1String(InstallLayout::desktopEntryName);
}

QString AutostartEntry::legacyFilePath() const
{
    if (m_filePath.isEmpty())
        return {};
    return QFileInfo(m_filePath).path() + QLatin1Char('/') + QLatin1String(legacyFileName);
}

namespace {

enum class FileStatus { missing, enabled, other };

// What the autostart file at `path` says about `executablePath`.
FileStatus readStatus(const QString &path, const QString &executablePath)
{
    // A desktop entry is a few hundred bytes; anything huge is not ours.
    const OwnFile::ReadResult read = OwnFile::read(OwnFile::inRealFolder(path), 64 * 1024);
    if (read.status == OwnFile::ReadResult::Status::missing)
        return FileStatus::missing;
    if (read.status != OwnFile::ReadResult::Status::ok)
        return FileStatus::other;
    const QHash<QString, QString> keys = desktopEntryKeys(read.bytes);
    if (keys.value(QStringLiteral("Hidden")) == QLatin1String("true")
        || keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false"))
        return FileStatus::other;
    const std::optional<QString> program = DesktopEntryExec::program(keys.value(QStringLiteral("Exec")));
    return program && samePath(*program, executablePath) ? FileStatus::enabled : FileStatus::other;
}

bool removeFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!OwnFile::exists(path) || file.remove())
        return true;
    *error = QStringLiteral("Cannot delete %1: %2").arg(path, file.errorString());
    return false;
}

} // namespace

AutostartEntry::Status AutostartEntry::status() const
{
    if (m_executablePath.isEmpty())
        return Status::notFound;
    if (m_filePath.isEmpty())
        return Status::notRegistered;
    FileStatus file = readStatus(m_filePath, m_executablePath);
    // The earlier versions' file counts only while there is no new one.
    if (file == FileStatus::missing)
        file = readStatus(legacyFilePath(), m_executablePath);
    return file == FileStatus::enabled ? Status::enabled : Status::notRegistered;
}

QByteArray AutostartEntry::contents() const
{
    const QString exec = DesktopEntryExec::quoteProgram(m_executablePath);
    if (m_executablePath.isEmpty() || exec.isEmpty())
        return {};
    // TryExec: once the program is removed, the desktop skips the entry
    // instead of failing to start it at every login. Its value is a plain
    // string, where only a backslash needs escaping (a control character was
    // refused above).
    const QString tryExec = QString(m_executablePath).replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // The delays let the panel come up first, so the status item has a tray.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Zorla Varuv\n"
                                        "Exec=%1\n"
                                        "TryExec=%2\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n"
                                        "X-GNOME-Autostart-Delay=2\n"
                                        "X-KDE-autostart-after=panel\n")
                             .arg(exec, tryExec);
    return text.toUtf8();
}

bool AutostartEntry::install(QString *error) const
{
    if (m_filePath.isEmpty()) {
        *error = QStringLiteral("There is no configuration folder: %1").arg(ConfigPaths::configDirectoryError());
        return false;
    }
    if (m_executablePath.isEmpty()) {
        *error = QStringLiteral("Zorla Varuv is not installed: no %1 among the applications to start at login.")
                     .arg(QLatin1String(InstallLayout::desktopEntryName));
        return false;
    }
    const QByteArray bytes = contents();
    if (bytes.isEmpty()) {
        *error = QStringLiteral("The program's path cannot be written into a desktop entry.");
        return false;
    }
    const QString folder = QFileInfo(m_filePath).path();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("Cannot create the folder %1.").arg(folder);
        return false;
    }
    // The autostart folder is the desktop's: a link there is followed, the
    // entry itself never.
    if (!AtomicFile::write(OwnFile::inRealFolder(m_filePath), bytes, u"LoginItem", QStringLiteral("autostart entry"))) {
        *error = QStringLiteral("Cannot write %1.").arg(m_filePath);
        return false;
    }
    // Left behind, the earlier file would start the program a second time.
    return removeFile(legacyFilePath(), error);
}

bool AutostartEntry::remove(QString *error) const
{
    if (m_filePath.isEmpty())
        return true; // nowhere for a file to be
    // Both go, so that an earlier version's entry cannot switch it back on.
    return removeFile(m_filePath, error) && removeFile(legacyFilePath(), error);
}

AutostartEntry::Migration AutostartEntry::migrateLegacy(QString *error) const
{
    if (m_filePath.isEmpty() || m_executablePath.isEmpty() || OwnFile::exists(m_filePath)
        || readStatus(legacyFilePath(), m_executablePath) != FileStatus::enabled)
        return Migration::nothing;
    return install(error) ? Migration::migrated : Migration::failed;
}
