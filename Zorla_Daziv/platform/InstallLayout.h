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

// The install's prefix: the parent of the program's folder (for a copy run
// from a build folder, the folder that holds the build folder).
QString prefix(const QString &programFolder);

// Whether a file of the install may be used. A copy run from a build folder
// takes its prefix from the build folder's parent, which may be anyone's, so
// a file there counts only under the rule the configuration folder follows:
// the file and every folder from `top` down to it are real (not symbolic
// links), belong to root or to this user, and no other user can change them
// (a folder or file another group may write is refused, unless the group is
// root's or this user's own). `top` must hold `path`.
struct FileTrust {
    enum class Status { missing, trusted, refused } status = Status::missing;
    QString reason; // why, when refused
};
FileTrust checkFile(const QString &top, const QString &path);

// <prefix>/libexec/zorla-varuv/zorla-varuv-output
QString outputKeeper(const QString &programFolder);
// <prefix>/share/zorla-varuv, where earlier versions had the deployment
// file put (it is read from /etc/zorla-varuv first).
QString dataFolder(const QString &programFolder);

// The program the installed desktop entry starts: the entry of this install
// (<prefix>/share/applications) first, then the first one in
// `applicationFolders` (the XDG applications folders). A program named
// without a path is looked up in PATH. Empty when no entry is installed or
// its program is not there, as when a build folder's copy runs alone. The
// install's own entry counts only when checkFile() trusts it.
QString installedProgram(const QString &programFolder, const QStringList &applicationFolders);

} // namespace InstallLayout
