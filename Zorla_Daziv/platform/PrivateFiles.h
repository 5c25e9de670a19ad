#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Files the program hands to other programs (scripts a terminal runs) live
// in folders only this user can enter, and are created so that nothing
// already there, a link included, is ever written through.
namespace PrivateFiles {

// Creates the folder (0700) when missing, with its missing parents: each part
// made here is 0700 and checked as this user's real folder. The folder itself,
// made or found, must be a real folder, not a symbolic link, owned by this
// user; its mode is then set to 0700. Parents that already exist are left as
// they are. False, with the reason in `error`, otherwise.
bool ensureFolder(const QString &path, QString *error);

// Creates `path`, which must not exist yet (not even as a link), with exactly
// `mode`, and writes `bytes`. On any failure, the mode included, the new
// file is removed again and false is returned with the reason.
bool createExclusive(const QString &path, const QByteArray &bytes, mode_t mode, QString *error);

} // namespace PrivateFiles
