#include "platform/AtomicFile.h"

#include "platform/Diagnostics.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

bool write(const QString &path, const QByteArray &bytes, QStringView component, const QString &what)
{
    QSaveFile file(path);
    QString error;
    // The save would write through a link to its target: refused instead.
    if (QFileInfo(path).isSymLink())
        error = QStringLiteral("the file is a symbolic link; it is not followed");
    else if (!file.open(QIODevice::WriteOnly))
        error = file.errorString();
    else if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        error = QStringLiteral("cannot set file mode");
    else if (file.write(bytes) != bytes.size())
        error = file.errorString();
    else if (!file.commit())
        error = file.errorString();
    if (error.isEmpty())
        return true;
    file.cancelWriting();
    Diagnostics::log(component, QStringLiteral("❌ Failed to write %1 file=%2 error=%3")
                                    .arg(what, QFileInfo(path).fileName(), error));
    return false;
}

namespace {

bool isWriterSuffix(QStringView suffix)
{
    if (suffix.size() != 6)
        return false;
    int upper = 0;
    int lower = 0;
    for (const QChar c : suffix) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            ++upper;
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            ++lower;
        else
            return false;
    }
    // A capitalised word ("Backup") is a person's name for a copy.
    const bool capitalised = upper == 1 && suffix.front().isUpper();
    return upper > 0 && lower > 0 && !capitalised;
}

} // namespace

void removeStaleTemporaries(const QString &folder, const QStringList &names, QStringView component)
{
    const QDir dir(folder);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        const qsizetype dot = entry.lastIndexOf(QLatin1Char('.'));
        if (dot <= 0 || !names.contains(entry.left(dot)) || !isWriterSuffix(QStringView(entry).mid(dot + 1)))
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
