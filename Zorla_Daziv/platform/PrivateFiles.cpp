#include "platform/PrivateFiles.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFiles {

namespace {

QString reason(const char *what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool ensureFolder(const QString &path, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = reason("cannot create the folder");
        return false;
    }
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
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        if (error)
            *error = reason("cannot make the folder private");
        return false;
    }
    return true;
}

bool createExclusive(const QString &path, const QByteArray &bytes, mode_t mode, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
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
