#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// The one writer for the program's own files: atomic (a temporary beside
// the target, ".<name>.zorla-tmp-XXXXXX", renamed over it on success) and readable by the owner only
// (0600). Neither the folder nor the file is followed when it is a link:
// both are opened without following (the file relative to the folder's
// handle), and a link is refused with the reason. A failure is logged as
//   "[<component>] ❌ Failed to write <what> file=<file name> error=<reason>"
// and answered as false; the old file then stays as it was.
namespace AtomicFile {

bool write(const QString &path, const QByteArray &bytes, QStringView component, const QString &what);

// How long a file must last. Past the machine's end, the bytes are on the
// disk before the file is put in place (a wait for the disk). A file that
// only has to outlive this program, because what it names ends with the
// machine (a running process), is put in place from the system's cache: a
// kill of the program loses nothing of it, and no one waits for the disk.
enum class Lasting { pastMachineEnd, pastProgramEnd };
// Why a write failed: the system's error, or a refusal of the writer's own,
// which the caller words for the user.
struct Failure {
    enum class Kind {
        system,          // `error` is the system's (errno)
        symbolicLink,    // a link is in the file's place
        notRegularFile,  // something else than a file is in its place
        noTemporaryName, // every name tried for the temporary was taken
        modeNotSet,      // the temporary could not be made the owner's alone
    };
    Kind kind = Kind::system;
    int error = 0;
    // As the log line says it, in English; the system's error in its words.
    QString logText() const;
};
// The same for the file `name` in a folder the caller opened; `reason`, when
// given, gets why it failed.
bool writeIn(int folder, const QString &name, const QByteArray &bytes, QStringView component, const QString &what,
             Lasting lasting = Lasting::pastMachineEnd, Failure *reason = nullptr);

struct NamedBytes {
    QString name;
    QByteArray bytes;
};

// Several files of one folder, all or none: every file is written to its
// temporary first, and only when all are written are they put in place.
// The file each one replaces is kept under a temporary's name meanwhile,
// and put back when a later one cannot be put in place, so a failure
// leaves every file as it was. The failing file is logged as write() logs.
bool writeTogether(const QString &folder, const QList<NamedBytes> &files, QStringView component, const QString &what);

// Removes the temporaries a write killed halfway left beside the files
// `names` in `folder`: ".<name>.zorla-tmp-" and six letters or digits, as the
// writer makes them, plain files of this user only, links never. Nothing a
// person might have named ("services.json.myCopy", the writer's older
// "<name>.XXXXXX" form included) is touched. Each removal is logged.
void removeStaleTemporaries(const QString &folder, const QStringList &names, QStringView component);
// The same in a folder the caller opened (read through its own handle, the
// folder's entries never followed when they are links).
void removeStaleTemporariesIn(int folder, const QStringList &names, QStringView component);

} // namespace AtomicFile
