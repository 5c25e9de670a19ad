#pragma once

#include <QByteArray>
#include <QString>

// The XDG autostart file that makes the desktop start the program at login
// ($XDG_CONFIG_HOME/autostart/com.zorlaquib.ZorlaDaziv.desktop, named like the
// desktop entry). The file is the only record: every status is read from it,
// never remembered. Earlier versions wrote zorla-varuv.desktop in the same
// folder: it still counts while the new file is missing, is replaced by the
// new file on migrateLegacy() and install(), and is deleted by remove().
class AutostartEntry
{
public:
    enum class Status {
        notRegistered, // no file, another program's, or switched off in it
        enabled,       // the file starts this executable
        notFound,      // no installed program to start
    };

    // `executablePath` is the installed program (InstallLayout::installedProgram),
    // never a build folder's copy; empty when none is installed.
    AutostartEntry(const QString &filePath, const QString &executablePath);

    // $XDG_CONFIG_HOME/autostart/com.zorlaquib.ZorlaDaziv.desktop (~/.config
    // when unset); empty without a home, and then nothing is registered.
    static QString defaultFilePath();

    QString filePath() const { return m_filePath; }
    // The earlier versions' file beside filePath(); empty when that is empty.
    QString legacyFilePath() const;
    QString executablePath() const { return m_executablePath; }

    // Enabled only when the file names this executable and is neither
    // Hidden=true nor X-GNOME-Autostart-enabled=false.
    Status status() const;

    // Writes the file atomically (creating the folder), then deletes the
    // legacy file; false with a reason.
    bool install(QString *error) const;
    // Deletes the file and the legacy file; a missing file is no error.
    bool remove(QString *error) const;

    enum class Migration { nothing, migrated, failed };
    // When only the legacy file exists and it starts this executable, writes
    // the file in its place (so an entry made before keeps working, now with
    // TryExec). A legacy file that is switched off or names another program
    // is left as it is.
    Migration migrateLegacy(QString *error) const;

    // The file's text for this executable; empty when its path cannot be
    // written into a desktop entry.
    QByteArray contents() const;

private:
    QString m_filePath;
    QString m_executablePath;
};
