#include "platform/AtomicFile.h"

#include "platform/Diagnostics.h"
#include "platform/OwnFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

QString Failure::logText() const
{
    switch (kind) {
    case Kind::system:
        break;
    case Kind::symbolicLink:
        return QStringLiteral("the file is a symbolic link; it is not followed");
    case Kind::notRegularFile:
        return QStringLiteral("not a regular file");
    case Kind::noTemporaryName:
        return QStringLiteral("cannot make a temporary file");
    case Kind::modeNotSet:
        return QStringLiteral("cannot set file mode");
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

using Outcome = std::optional<Failure>;

Failure systemFailure(int error)
{
    return {Failure::Kind::system, error};
}

// The writer's temporaries are ".<name>.zorla-tmp-XXXXXX": hidden, with a
// marker no person would type and six random letters or digits, so the
// start-up clean-up can tell them from anything a person saved there.
constexpr QLatin1StringView temporaryMarker(".zorla-tmp-");
constexpr qsizetype randomLength = 6;

QByteArray temporaryName(const QByteArray &name)
{
    static constexpr char characters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(randomLength, 'a');
    for (char &c : suffix)
        c = characters[QRandomGenerator::global()->bounded(int(sizeof(characters) - 1))];
    return '.' + name + QByteArray(temporaryMarker.data(), temporaryMarker.size()) + suffix;
}

// Whether `entry` is a temporary of the writer for one of `names`.
bool isTemporaryOf(QStringView entry, const QStringList &names)
{
    if (!entry.startsWith(QLatin1Char('.')))
        return false;
    const qsizetype marker = entry.lastIndexOf(temporaryMarker);
    if (marker <= 1 || entry.size() - marker - temporaryMarker.size() != randomLength)
        return false;
    for (const QChar c : entry.sliced(marker + temporaryMarker.size())) {
        if (!(c >= QLatin1Char('a') && c <= QLatin1Char('z')) && !(c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return false;
    }
    return names.contains(entry.sliced(1, marker - 1));
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

// What is in place of the file may be replaced only when it is a regular
// file or nothing: a link is refused, never written through.
Outcome refusal(int folder, const QByteArray &name)
{
    const int fd = ::openat(folder, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Outcome() : systemFailure(errno);
    struct stat info {};
    const bool ok = ::fstat(fd, &info) == 0;
    const int statError = errno;
    ::close(fd);
    if (!ok)
        return systemFailure(statError);
    if (S_ISLNK(info.st_mode))
        return Failure{Failure::Kind::symbolicLink};
    if (!S_ISREG(info.st_mode))
        return Failure{Failure::Kind::notRegularFile};
    return {};
}

// A new temporary beside the file `name`, made relative to the folder's
// handle and not yet filled: its descriptor (-1 on failure, with the reason).
int createTemporary(int folder, const QByteArray &name, QByteArray *temporary, Outcome *error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temporary = temporaryName(name);
        const int fd = ::openat(folder, temporary->constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST) {
            *error = systemFailure(errno);
            return -1;
        }
    }
    *error = Failure{Failure::Kind::noTemporaryName};
    return -1;
}

// The bytes in a new temporary beside the file, on disk; its name in
// `temporary`. On failure nothing is left behind.
Outcome stage(int folder, const QByteArray &name, const QByteArray &bytes, QByteArray *temporary,
              Lasting lasting = Lasting::pastMachineEnd)
{
    if (const Outcome why = refusal(folder, name))
        return why;
    Outcome error;
    const int fd = createTemporary(folder, name, temporary, &error);
    if (fd < 0)
        return error;
    if (::fchmod(fd, 0600) != 0)
        error = Failure{Failure::Kind::modeNotSet};
    else if (!writeAll(fd, bytes) || (lasting == Lasting::pastMachineEnd && ::fdatasync(fd) != 0))
        error = systemFailure(errno);
    if (::close(fd) != 0 && !error)
        error = systemFailure(errno);
    if (error)
        ::unlinkat(folder, temporary->constData(), 0);
    return error;
}

// The bytes go to a new temporary beside the file, then it is renamed over
// the file's name; a rename replaces the name itself and never writes
// through whatever it named.
Outcome writeInFolder(int folder, const QByteArray &name, const QByteArray &bytes,
                      Lasting lasting = Lasting::pastMachineEnd)
{
    QByteArray temporary;
    Outcome error = stage(folder, name, bytes, &temporary, lasting);
    if (!error && ::renameat(folder, temporary.constData(), folder, name.constData()) != 0) {
        error = systemFailure(errno);
        ::unlinkat(folder, temporary.constData(), 0);
    }
    return error;
}

void logFailure(QStringView component, const QString &what, const QString &name, const QString &error)
{
    Diagnostics::log(component, QStringLiteral("❌ Failed to write %1 file=%2 error=%3").arg(what, name, error));
}

// One file of a joint write on its way into place.
struct Placing {
    QByteArray name;
    QByteArray temporary; // the new bytes until they are in place
    QByteArray kept;      // the replaced file meanwhile; empty: there was none
};

// Puts each staged file in place, the replaced one kept by a second name
// (a hard link, so nothing is copied); when one fails, those already in
// place get their old files back. Answers the failing file's index and
// the reason, or -1.
qsizetype placeAll(int folder, QList<Placing> &files, QStringView component, QString *error)
{
    qsizetype failed = -1;
    for (qsizetype i = 0; i < files.size() && failed < 0; ++i) {
        Placing &file = files[i];
        struct stat info {};
        if (::fstatat(folder, file.name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            for (int attempt = 0; attempt < 100; ++attempt) {
                file.kept = temporaryName(file.name);
                if (::linkat(folder, file.name.constData(), folder, file.kept.constData(), 0) == 0)
                    break;
                const int linkError = errno;
                file.kept.clear();
                if (linkError != EEXIST || attempt == 99) {
                    *error = systemError(linkError);
                    failed = i;
                    break;
                }
            }
        } else if (errno != ENOENT) {
            *error = systemError(errno);
            failed = i;
        }
        if (failed < 0 && ::renameat(folder, file.temporary.constData(), folder, file.name.constData()) != 0) {
            *error = systemError(errno);
            failed = i;
        }
        if (failed < 0)
            file.temporary.clear();
    }
    // The failing file never left its place; those before it go back.
    for (qsizetype i = failed - 1; i >= 0; --i) {
        Placing &file = files[i];
        if (file.kept.isEmpty()) {
            ::unlinkat(folder, file.name.constData(), 0);
        } else if (::renameat(folder, file.kept.constData(), folder, file.name.constData()) == 0) {
            file.kept.clear();
        } else {
            Diagnostics::log(component, QStringLiteral("❌ Could not put back the old file=%1 error=%2; the new one stays")
                                            .arg(QFile::decodeName(file.name), systemError(errno)));
        }
    }
    for (const Placing &file : std::as_const(files)) {
        if (!file.temporary.isEmpty())
            ::unlinkat(folder, file.temporary.constData(), 0);
        if (!file.kept.isEmpty())
            ::unlinkat(folder, file.kept.constData(), 0);
    }
    return failed;
}

} // namespace

bool write(const QString &path, const QByteArray &bytes, QStringView component, const QString &what)
{
    QString name;
    QString error;
    const int folder = OwnFile::openFolder(path, &name, &error);
    if (folder >= 0) {
        if (const Outcome failure = writeInFolder(folder, QFile::encodeName(name), bytes))
            error = failure->logText();
        ::close(folder);
    }
    if (error.isEmpty())
        return true;
    logFailure(component, what, QFileInfo(path).fileName(), error);
    return false;
}

bool writeIn(int folder, const QString &name, const QByteArray &bytes, QStringView component, const QString &what,
             Lasting lasting, Failure *reason)
{
    const Outcome error = writeInFolder(folder, QFile::encodeName(name), bytes, lasting);
    if (!error)
        return true;
    logFailure(component, what, name, error->logText());
    if (reason)
        *reason = *error;
    return false;
}

bool writeTogether(const QString &folderPath, const QList<NamedBytes> &files, QStringView component, const QString &what)
{
    if (files.isEmpty())
        return true;
    QString name;
    QString error = folderPath.isEmpty() ? QStringLiteral("no folder") : QString();
    const int folder = error.isEmpty() ? OwnFile::openFolder(folderPath + QLatin1Char('/') + files.first().name, &name, &error) : -1;
    if (folder < 0) {
        logFailure(component, what, files.first().name, error);
        return false;
    }
    QList<Placing> placing;
    for (const NamedBytes &file : files) {
        Placing next{QFile::encodeName(file.name), {}, {}};
        if (const Outcome failure = stage(folder, next.name, file.bytes, &next.temporary)) {
            error = failure->logText();
            name = file.name;
            break;
        }
        placing.append(next);
    }
    if (error.isEmpty()) {
        const qsizetype failed = placeAll(folder, placing, component, &error);
        if (failed >= 0)
            name = files.at(failed).name;
    } else {
        for (const Placing &staged : std::as_const(placing))
            ::unlinkat(folder, staged.temporary.constData(), 0);
    }
    ::close(folder);
    if (error.isEmpty())
        return true;
    logFailure(component, what, name, error);
    return false;
}

void removeStaleTemporaries(const QString &folder, const QStringList &names, QStringView component)
{
    const QDir dir(folder);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (!isTemporaryOf(entry, names))
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(entry));
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        if (::unlink(path.constData()) == 0)
            Diagnostics::log(component, QStringLiteral("Removed a stale temporary file=%1").arg(entry));
    }
}

void removeStaleTemporariesIn(int folder, const QStringList &names, QStringView component)
{
    // A handle of its own: closedir closes it.
    const int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR *listing = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!listing) {
        if (own >= 0)
            ::close(own);
        return;
    }
    ::rewinddir(listing);
    QList<QByteArray> stale;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (!isTemporaryOf(QFile::decodeName(name), names))
            continue;
        struct stat info {};
        if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)
            && info.st_uid == ::geteuid())
            stale.append(name);
    }
    ::closedir(listing);
    for (const QByteArray &name : std::as_const(stale))
        if (::unlinkat(folder, name.constData(), 0) == 0)
            Diagnostics::log(component, QStringLiteral("Removed a stale temporary file=%1").arg(QFile::decodeName(name)));
}

} // namespace AtomicFile
