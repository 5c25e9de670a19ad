#pragma once

#include "platform/UniqueFd.h"
#include "support/UpdateFeed.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class CappedFetch;
class QNetworkAccessManager;

// Fetches a release's file into the program's own private folder (0700),
// no longer than the length the feed declared, and keeps it only when its
// Ed25519 signature over the exact bytes holds under the deployment's key.
// The folder and the one above it are the program's own
// (<cache>/ZorlaDaziv/updates): each is reached without following a link and
// must be this user's, and the files in it are made, read and removed
// relative to the folder so reached, never by a path a link could lead
// elsewhere. A declared length above UpdateFeed::maxPackageSize is refused
// before anything is fetched. The file is written as it arrives, with a
// bounded amount waiting in memory. A file that fails is deleted. The whole
// fetch must end within its time limit. `progress` tells how much has
// arrived; `finished` comes once: the verified file's path, or an error.
class UpdateDownload : public QObject
{
    Q_OBJECT

public:
    // The download folder and the folder above it.
    static constexpr int ownFolders = 2;

    UpdateDownload(QNetworkAccessManager *network, const QString &folder, const QByteArray &publicKey,
                   std::chrono::milliseconds timeLimit, QObject *parent = nullptr);
    ~UpdateDownload() override;

    void start(const UpdateItem &item);

    // Empty when the file at `path` (in a download folder) is exactly the
    // item's length and its signature holds under `publicKey`; else why not.
    // Reads the whole file: callers on the main thread run it in the background.
    static QString verify(const QString &path, const UpdateItem &item, const QByteArray &publicKey);
    // Removes the file at `path` from its download folder.
    static void remove(const QString &path);

    // Removes every file (and link, not what it points to) directly in
    // `folder`: run before any download of this run starts, when none can
    // be anyone's. A download cut short by a kill leaves its part there.
    // A folder that is not the program's own (a link on the way, another
    // user's) is left alone, and `refused` says why.
    // Touches the disk: callers on the main thread run it in the background.
    struct Sweep {
        QStringList removed;  // names
        QStringList kept;     // names that could not be removed
        QString refused;
    };
    static Sweep removeLeftovers(const QString &folder);

Q_SIGNALS:
    void progress(qint64 received, qint64 total);
    void finished(const QString &path, const QString &error);

private:
    void fetched(const QString &error);
    void end(const QString &path, const QString &error);
    // The file of this download goes.
    void discard();

    QNetworkAccessManager *m_network;
    const QString m_folder;
    const QByteArray m_publicKey;
    const std::chrono::milliseconds m_timeLimit;
    qint64 m_received = 0;
    UpdateItem m_item;
    UniqueFd m_folderFd; // the folder as reached at the start
    QString m_name;      // the file's name in it
    QFile m_file;
    std::unique_ptr<CappedFetch> m_fetch;
};
