/*
 * Names and creates a local service's files in its output folder. The folder is made private and
 * held as a descriptor, and the output file is created relative to it with openat. Stale writer
 * temporaries of the given services are cleared through the same descriptor. failureText turns a
 * file failure into the message the user sees.
 */
#include "runtime/ServiceFiles.h"

#include "l10n/TextLookup.h"
#include "platform/AtomicFile.h"
#include "platform/ConfigPaths.h"
#include "platform/OwnFile.h"
#include "runtime/ServiceRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

QString ServiceFiles::outputPath(const QUuid &serviceId) const
{
    return folder + QLatin1Char('/') + outputName(serviceId);
}

QString ServiceFiles::recordPath(const QUuid &serviceId) const
{
    return folder + QLatin1Char('/') + ServiceRecord::fileName(serviceId, QLatin1StringView(".pid"));
}

QString ServiceFiles::outputName(const QUuid &serviceId)
{
    return ServiceRecord::fileName(serviceId, QLatin1StringView(".log"));
}

bool ServiceFiles::isSameFile(const QString &a, const QString &b)
{
    const QFileInfo first(a), second(b);
    // canonicalFilePath is empty for a path that does not exist, which selects the fallback.
    const QString firstPath = first.canonicalFilePath(), secondPath = second.canonicalFilePath();
    if (!firstPath.isEmpty() && !secondPath.isEmpty())
        return firstPath == secondPath;
    // The fallback compares cleaned absolute paths without resolving links: "/a/./b" and "/a/b"
    // match.
    return QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath());
}

UniqueFd ServiceFiles::makeFolder(QString *error) const
{
    constexpr int outputAndStateFolder = 2;
    if (!ConfigPaths::makePrivateDirectory(folder, error, outputAndStateFolder))
        return UniqueFd();
    return openFolder(error);
}

UniqueFd ServiceFiles::openFolder(QString *error) const
{
    return UniqueFd(OwnFile::openKeptFolder(folder, error));
}

bool ServiceFiles::makeOutputFile(int folder, const QString &name, QString *error)
{
    // O_NOFOLLOW makes a link in the name's place fail with ELOOP, and O_NONBLOCK makes a FIFO
    // without a reader fail with ENXIO instead of blocking. Mode 0600 applies only when the file
    // is created.
    const UniqueFd fd(::openat(folder, QFile::encodeName(name).constData(),
                               O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    // errno is saved at once, before fstat can change it.
    const int why = fd.get() < 0 ? errno : 0;
    struct stat info {};
    // Only whether a regular file is there is returned; the descriptor is not kept. Something
    // opened that is not a regular file leaves `why` at 0.
    if (fd.get() >= 0 && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode))
        return true;
    using Kind = AtomicFile::Failure::Kind;
    // ELOOP maps to symbolicLink; ENXIO, or an opened non-regular file, maps to notRegularFile;
    // any other errno, such as EACCES, maps to system and is told in the system's words.
    const AtomicFile::Failure failure{why == ELOOP                 ? Kind::symbolicLink
                                      : why == 0 || why == ENXIO ? Kind::notRegularFile
                                                                 : Kind::system,
                                      why};
    *error = QStringLiteral("%1: %2").arg(name, failureText(failure));
    return false;
}

void ServiceFiles::removeStaleTemporaries(const QList<QUuid> &serviceIds) const
{
    QStringList names;
    for (const QUuid &id : serviceIds)
        names.append(ServiceRecord::fileNames(id));
    QString error;
    const UniqueFd opened = openFolder(&error);
    // When the folder cannot be opened or no service is given, nothing is removed and the error is
    // left unused.
    if (opened.get() >= 0 && !names.isEmpty())
        AtomicFile::removeStaleTemporariesIn(opened.get(), names, u"ServiceFiles");
}

QString ServiceFiles::failureText(const AtomicFile::Failure &failure)
{
    using Kind = AtomicFile::Failure::Kind;
    switch (failure.kind) {
    case Kind::system:
        // Only the system kind leaves the switch, reaching the strerror text below; each other
        // kind has its own localized text.
        break;
    case Kind::symbolicLink:
        return localized(QStringLiteral("fileError.symbolicLink"));
    case Kind::notRegularFile:
        return localized(QStringLiteral("fileError.notRegularFile"));
    case Kind::noTemporaryName:
        return localized(QStringLiteral("fileError.noTemporaryName"));
    case Kind::modeNotSet:
        return localized(QStringLiteral("fileError.modeNotSet"));
    }
    return QString::fromLocal8Bit(std::strerror(failure.error));
}
