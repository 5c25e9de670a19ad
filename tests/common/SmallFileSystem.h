#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

// A small file system of its own (tmpfs), mounted for the test at `at` and
// gone after it, so a test can fill it for real. Needs root, of the machine
// or of the test folder's own namespaces (USER_NAMESPACE); mounted() tells
// whether it came.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(const QString &at, const QString &size = QStringLiteral("512k")) : m_path(at)
    {
        QDir().mkpath(m_path);
        m_mounted = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                                QStringLiteral("size=%1,mode=0700").arg(size), QStringLiteral("tmpfs"), m_path})
            == 0;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_path});
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool mounted() const { return m_mounted; }
    const QString &path() const { return m_path; }
    qint64 freeBytes() const
    {
        struct statvfs info {};
        return ::statvfs(QFile::encodeName(m_path).constData(), &info) == 0 ? qint64(info.f_bavail) * info.f_frsize : 0;
    }
    // Fills the file system with the file `name` until `room` bytes are left
    // free (rounded to its blocks); false when that did not work out.
    bool fillLeaving(const QString &name, qint64 room) const
    {
        const QByteArray path = QFile::encodeName(m_path + QLatin1Char('/') + name);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        qint64 written = 0;
        while (freeBytes() > room) {
            const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
            if (n <= 0)
                break;
            written += n;
        }
        // Back to the room asked for when the last block took too much.
        while (freeBytes() < room && written > 0) {
            written -= block.size();
            if (::ftruncate(fd, written) != 0)
                break;
        }
        ::close(fd);
        return freeBytes() >= room && freeBytes() < room + 4 * block.size();
    }

private:
    QString m_path;
    bool m_mounted = false;
};
