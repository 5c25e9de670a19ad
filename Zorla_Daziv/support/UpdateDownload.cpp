#include "support/UpdateDownload.h"

#include "platform/Ed25519Signature.h"
#include "platform/PrivateFiles.h"
#include "support/CappedFetch.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The file's own name from its address, limited to plain characters, so
// nothing in the feed can choose where it lands.
QString safeFileName(const UpdateItem &item)
{
    QString name = QFileInfo(item.fileUrl.path()).fileName();
    for (QChar &c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.') && c != QLatin1Char('-')
            && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    }
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(QStringLiteral("update"));
    return QStringLiteral("%1-%2").arg(item.version, name);
}

} // namespace

UpdateDownload::UpdateDownload(QNetworkAccessManager *network, const QString &folder, const QByteArray &publicKey,
                               std::chrono::milliseconds timeLimit, QObject *parent)
    : QObject(parent), m_network(network), m_folder(folder), m_publicKey(publicKey), m_timeLimit(timeLimit)
{
}

UpdateDownload::~UpdateDownload()
{
    if (m_fetch) {
        m_fetch->cancel();
        m_file.remove();
    }
}

void UpdateDownload::start(const UpdateItem &item)
{
    m_item = item;
    m_received = 0;
    QString error;
    if (m_publicKey.isEmpty()) {
        end({}, QStringLiteral("no update signing key is deployed"));
        return;
    }
    if (item.length > UpdateFeed::maxPackageSize) {
        end({}, QStringLiteral("the feed declares %1 bytes, more than the %2 an update may have; nothing was fetched")
                    .arg(item.length)
                    .arg(UpdateFeed::maxPackageSize));
        return;
    }
    if (!PrivateFiles::ensureFolder(m_folder, &error)) {
        end({}, error);
        return;
    }
    const QString path = QDir(m_folder).filePath(safeFileName(item));
    m_file.setFileName(path);
    // A file left from an earlier try is not trusted: it goes first.
    const QFileInfo old(path);
    if ((old.exists() || old.isSymLink()) && !QFile::remove(path)) {
        end({}, QStringLiteral("an old download cannot be removed"));
        return;
    }
    if (!PrivateFiles::createExclusive(m_file.fileName(), {}, 0600, &error)
        || !m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        end({}, error.isEmpty() ? m_file.errorString() : error);
        return;
    }
    m_fetch = std::make_unique<CappedFetch>(
        m_network, item.fileUrl, item.length, m_timeLimit,
        [this](const QByteArray &piece) {
            if (m_file.write(piece) != piece.size())
                return false;
            m_received += piece.size();
            Q_EMIT progress(m_received, m_item.length);
            return true;
        },
        [this](const QString &fetchError) { fetched(fetchError); });
}

void UpdateDownload::fetched(const QString &error)
{
    m_fetch.release()->deleteLater();
    const bool written = m_file.flush();
    m_file.close();
    if (!error.isEmpty() || !written) {
        m_file.remove();
        end({}, error.isEmpty() ? QStringLiteral("the file could not be written") : error);
        return;
    }
    const QString refused = verify(m_file.fileName(), m_item, m_publicKey);
    if (!refused.isEmpty()) {
        m_file.remove();
        end({}, refused + QStringLiteral("; the file was deleted"));
        return;
    }
    end(m_file.fileName(), {});
}

QString UpdateDownload::verify(const QString &path, const UpdateItem &item, const QByteArray &publicKey)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the file cannot be read");
    if (file.size() != item.length)
        return QStringLiteral("%1 bytes arrived, the feed declared %2").arg(file.size()).arg(item.length);
    // Ed25519 signs the whole message at once: the file is mapped, not copied.
    bool verified = false;
    if (uchar *data = file.map(0, file.size())) {
        verified = Ed25519Signature::verify(
            publicKey, QByteArray::fromRawData(reinterpret_cast<const char *>(data), file.size()), item.signature);
        file.unmap(data);
    }
    return verified ? QString() : QStringLiteral("the signature does not match");
}

UpdateDownload::Sweep UpdateDownload::removeLeftovers(const QString &folder)
{
    Sweep sweep;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            continue;
        (QFile::remove(entry.filePath()) ? sweep.removed : sweep.kept).append(entry.fileName());
    }
    return sweep;
}

void UpdateDownload::end(const QString &path, const QString &error)
{
    Q_EMIT finished(path, error);
}
