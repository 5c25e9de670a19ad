#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

// Reading the program's own files (configuration, token, peers, records)
// without following a symbolic link: the folder is opened with O_NOFOLLOW
// and checked to be a folder, the file is opened relative to that handle
// with O_NOFOLLOW and checked to be a regular file, and what is read is
// what was checked. A link in either place is refused with the reason.
namespace OwnFile {

// The folder of `path`, opened without following a link (close it); -1
// with the reason in `error` (and the system's error number) otherwise.
// `name` gets the file's name.
int openFolder(const QString &path, QString *name, QString *error, int *errorNumber = nullptr);

// A folder the program keeps files in below a folder it checked at its
// start (the service output folder below the state folder): neither the
// folder nor its parent is taken through a symbolic link, whenever it is
// asked, and the folder must be this user's. Open (close it), or -1 with
// the reason.
int openKeptFolder(const QString &path, QString *error);

// Whether anything, a link included, has that name.
bool exists(const QString &path);

enum class Refusal { none, missing, link, other };

// `path` opened for reading (close it), -1 with the reason otherwise;
// `why` tells a file that is not there or a link from other failures.
int openForReading(const QString &path, Refusal *why, QString *error);

struct ReadResult {
    // `link`: a symbolic link is in the file's or the folder's place.
    enum class Status { ok, missing, link, failed } status = Status::failed;
    QByteArray bytes;
    QString error; // why, when failed
    std::optional<uid_t> owner; // the user the file belongs to, when it was opened
};

// At most `maxBytes` of the file; longer files fail rather than being cut.
ReadResult read(const QString &path, qint64 maxBytes = 64 * 1024 * 1024);
// The same for the file `name` in an open folder.
ReadResult readIn(int folder, const QString &name, qint64 maxBytes);

// `path` with its folder's links resolved, for files kept in a folder
// that is the user's (the autostart folder, Downloads), not the program's;
// unchanged when the folder does not exist yet.
QString inRealFolder(const QString &path);

} // namespace OwnFile
