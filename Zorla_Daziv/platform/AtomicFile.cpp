#include "platform/AtomicFile.h"

#include "platform/Diagnostics.h"
#include "platform/OwnFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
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
QString refusal(int folder, const QByteArray &name)
{
    const int fd = ::openat(folder, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? QString() : systemError(errno);
    struct stat info {};
    const bool ok = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (!ok)
        return systemError(errno);
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("the file is a symbolic link; it is not followed");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("not a regular file");
    return {};
}

// The bytes go to a new temporary beside the file, made relative to the
// folder's handle, then renamed over the file's name; a rename replaces
// the name itself and never writes through whatever it named.
QString writeInFolder(int folder, const QByteArray &name, const QByteArray &bytes)
{
    if (const QString why = refusal(folder, name); !why.isEmpty())
        return why;
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = temporaryName(name);
        fd = ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return systemError(errno);
    }
    if (fd < 0)
        return QStringLiteral("cannot make a temporary file");
    QString error;
    if (::fchmod(fd, 0600) != 0)
        error = QStringLiteral("cannot set file mode");
    else if (!writeAll(fd, bytes) || ::fdatasync(fd) != 0)
        error = systemError(errno);
    if (::close(fd) != 0 && error.isEmpty())
        error = systemError(errno);
    if (error.isEmpty() && ::renameat(folder, temporary.constData(), folder, name.constData()) != 0)
        error = systemError(errno);
    if (!error.isEmpty())
        ::unlinkat(folder, temporary.constData(), 0);
    return error;
}

} // namespace

bool write(const QString &path, const QByteArray &bytes, QStringView component, const QString &what)
{
    QString name;
    QString error;
    const int folder = OwnFile::openFolder(path, &name, &error);
    if (folder >= 0) {
        error = writeInFolder(folder, QFile::encodeName(name), bytes);
        ::close(folder);
    }
    if (error.isEmpty())
        return true;
    Diagnostics::log(component, QStringLiteral("❌ Failed to write %1 file=%2 error=%3")
                                    .arg(what, QFileInfo(path).fileName(), error));
    return false;
}

bool writeIn(int folder, const QString &name, const QByteArray &bytes, QStringView component, const QString &what)
{
    const QString error = writeInFolder(folder, QFile::encodeName(name), bytes);
    if (error.isEmpty())
        return true;
    Diagnostics::log(component, QStringLiteral("❌ Failed to write %1 file=%2 error=%3").arg(what, name, error));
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

} // namespace AtomicFile
