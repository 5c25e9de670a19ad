#pragma once

#include "support/Deployment.h"
#include "support/UpdateCheck.h"
#include "support/UpdateFeed.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class UpdateDownload;

// The program's updater: checks the deployment's feed at start-up (after a
// short delay), every hour while automatic checks are on, when the popover
// opens (at most every five minutes) and when the user asks. A newer release
// is offered through `updateAvailable`; nothing is installed until the user
// says so (install()), and only a file whose signature holds is handed to the
// deployment's install command: a file kept from an earlier download is
// checked again before each hand-over, and fetched again when it changed.
class UpdateManager : public QObject
{
    Q_OBJECT

public:
    struct Timing {
        std::chrono::milliseconds startupDelay{5000};
        std::chrono::milliseconds checkInterval{3600 * 1000};
        std::chrono::seconds interactiveThrottle{300};
        // Overall limits, however steadily the server sends.
        std::chrono::milliseconds checkTimeLimit{60 * 1000};
        std::chrono::milliseconds downloadTimeLimit{30 * 60 * 1000};
    };

    using Clock = std::function<QDateTime()>;

    UpdateManager(QNetworkAccessManager *network, Deployment deployment, QString currentBuild, QString downloadFolder,
                  Timing timing, Clock clock, QObject *parent = nullptr);
    ~UpdateManager() override;

    // Settles the stored settings, logs what the deployment gave, starts the
    // schedule and the start-up check. Later calls do nothing. Without an
    // update feed it only says so: this installation is updated elsewhere.
    // Either way it first empties the download folder of what earlier runs
    // left (a download cut short by a kill); downloads wait for that.
    void start();
    // Whether the deployment names an update feed to look in.
    bool hasFeed() const;

    // The popover's check: skipped within the throttle of the last background check.
    void triggerInteractiveBackgroundCheck(const QString &reason);
    // The user's check: its outcome, whatever it is, is reported.
    void checkForUpdatesByUser();
    bool canCheckForUpdates() const;

    void setAutomaticChecks(bool on);
    bool automaticChecks() const;

    // The user's answers to an offer.
    void install(const UpdateItem &item);
    void skip(const UpdateItem &item);

    bool canInstall() const;
    std::optional<QDateTime> lastBackgroundCheckAt() const { return m_lastBackgroundCheckAt; }

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void updateAvailable(const UpdateItem &item, bool userInitiated);
    // Only for checks the user asked for.
    void noUpdateFound();
    void checkFailed(const QString &reason);
    // install(): how much of the file has arrived (total: the feed's length).
    void downloadProgress(qint64 received, qint64 total);
    // install(): the file went to the install command, or why not.
    void installHandedOff(const QString &path);
    void installFailed(const QString &reason);

private:
    void removeLeftovers();
    void backgroundCheck();
    void check(bool userInitiated);
    void checked(const UpdateCheck::Outcome &outcome);
    void download(const UpdateItem &item, bool thenInstall);
    void downloaded(const QString &path, const QString &error);
    void verifyAndHandOff(const UpdateItem &item, const QString &path);
    void handOff(const UpdateItem &item, const QString &path);

    QNetworkAccessManager *m_network;
    const Deployment m_deployment;
    const QString m_currentBuild;
    const QString m_downloadFolder;
    const Timing m_timing;
    const Clock m_clock;
    UpdateCheck m_check;
    QTimer m_schedule;
    bool m_started = false;
    bool m_userInitiated = false;
    std::optional<QDateTime> m_lastBackgroundCheckAt;
    bool m_sweeping = false;
    std::optional<UpdateItem> m_afterSweep;  // the download asked for meanwhile
    std::unique_ptr<UpdateDownload> m_download;
    UpdateItem m_downloading;
    bool m_installWhenDownloaded = false;
    QString m_verifiedPath;
    QString m_verifiedVersion;
};
