/*
 * Makes private folders and files with raw POSIX calls. ensureFolder walks up from the cleaned
 * absolute path to the first part that exists, creates the missing parts outermost first with mode
 * 0700, and checks each made part and the target with checkOwnFolder. createExclusive creates a
 * file that must not exist yet, forces its mode, writes every byte, and unlinks it on any failure.
 * Errors reach the optional error string through reason, which adds the errno text.
 */
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFiles {

namespace {

QString reason(const char *what)
{
    // Reads errno when called, so it must run before any other call that could change errno.
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// A real folder (not a link), this user's, made 0700 when it is not.
bool checkOwnFolder(const QString &path, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        if (error)
            *error = reason("cannot inspect the folder");
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        if (error)
            *error = QStringLiteral("%1 is not a folder (or is a link)").arg(path);
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        if (error)
            *error = QStringLiteral("%1 belongs to another user").arg(path);
        return false;
    }
    // chmod runs only when the permission bits differ: a 0755 folder masked with 07777 stays 0755,
    // so it is tightened, while a 0700 folder is left alone.
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        if (error)
            *error = reason("cannot make the folder private");
        return false;
    }
    return true;
}

} // namespace

bool ensureFolder(const QString &path, QString *error)
{
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The parts that do not exist yet, outermost first: each is made here, so
    // each is ours and private, and each is checked after it is made.
    QStringList missing;
    for (QString part = target; !part.isEmpty();) {
        struct stat info {};
        // lstat, not stat: a link counts as existing and stops the walk; if the link is the
        // target, checkOwnFolder later refuses it.
        if (::lstat(QFile::encodeName(part).constData(), &info) == 0)
            break;
        if (errno != ENOENT) {
            if (error)
                *error = reason("cannot inspect the folder");
            return false;
        }
        missing.prepend(part);
        const QString parent = QFileInfo(part).path();
        if (parent == part)
            break;
        part = parent;
    }
    for (const QString &part : std::as_const(missing)) {
        // EEXIST is allowed in case another process made the part meanwhile; checkOwnFolder still
        // requires it to be this user's real folder.
        if (::mkdir(QFile::encodeName(part).constData(), 0700) != 0 && errno != EEXIST) {
            if (error)
                *error = reason("cannot create the folder") + QStringLiteral(" (%1)").arg(part);
            return false;
        }
        if (part != target && !checkOwnFolder(part, error))
            return false;
    }
    return checkOwnFolder(target, error);
}

bool createExclusive(const QString &path, const QByteArray &bytes, mode_t mode, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL with O_NOFOLLOW makes the open fail when anything, even a dangling link, already has
    // the name.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        if (error)
            *error = reason("cannot create the file");
        return false;
    }
    const auto fail = [&](const char *what) {
        if (error)
            *error = reason(what);
        ::close(fd);
        ::unlink(native.constData());
        return false;
    };
    // The umask may have taken bits away; the mode must be exactly this.
    if (::fchmod(fd, mode) != 0)
        return fail("cannot set the file's mode");
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin forever.
        if (n <= 0)
            return fail("cannot write the file");
        written += n;
    }
    if (::close(fd) != 0) {
        if (error)
            *error = reason("cannot finish the file");
        ::unlink(native.constData());
        return false;
    }
    return true;
}

} // namespace PrivateFiles
