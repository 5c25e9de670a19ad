#pragma once

#include <QString>
#include <QStringList>

// Where the parts of an installed copy lie, found from the folder of the
// running program (<prefix>/bin), so an install moved as a whole, or a
// package unpacked elsewhere, still finds them. The folders below the prefix
// are the build's install folders (GNUInstallDirs).
namespace InstallLayout {

// The desktop entry's name; its base is the program's id on the desktop.
inline constexpr char desktopEntryName[] = "com.zorlaquib.ZorlaDaziv.desktop";

// <prefix>/libexec/zorla-varuv/zorla-varuv-output
QString outputKeeper(const QString &programFolder);
// <prefix>/share/zorla-varuv, where a packager puts the deployment file.
QString dataFolder(const QString &programFolder);

// The program the installed desktop entry starts: the entry of this install
// (<prefix>/share/applications) first, then the first one in
// `applicationFolders` (the XDG applications folders). A program named
// without a path is looked up in PATH. Empty when no entry is installed or
// its program is not there, as when a build folder's copy runs alone.
QString installedProgram(const QString &programFolder, const QStringList &applicationFolders);

} // namespace InstallLayout
