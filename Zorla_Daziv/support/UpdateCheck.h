#pragma once

#include "support/UpdateFeed.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class CappedFetch;
class QNetworkAccessManager;

// Reads the update feed and names the newest release above this build.
// One check at a time: canCheck() is false while one runs.
class UpdateCheck : public QObject
{
    Q_OBJECT

public:
    struct Outcome {
        std::optional<UpdateItem> offer; // none: no newer release
        qsizetype itemCount = 0;         // items in the feed, usable or not
        QString error;                   // set when the feed could not be read
    };

    // A check that has not read the whole feed within `timeLimit` fails.
    UpdateCheck(QNetworkAccessManager *network, const QUrl &feedUrl, const QString &currentBuild,
                std::chrono::milliseconds timeLimit, QObject *parent = nullptr);
    ~UpdateCheck() override;

    bool canCheck() const;
    // Starts a check; ignored while one runs or without a feed address.
    void start(const QString &skippedVersion);

Q_SIGNALS:
    void canCheckChanged(bool canCheck);
    void finished(const UpdateCheck::Outcome &outcome);

private:
    void done(const QString &error, const QString &skippedVersion);

    QNetworkAccessManager *m_network;
    const QUrl m_feedUrl;
    const QString m_currentBuild;
    const std::chrono::milliseconds m_timeLimit;
    std::unique_ptr<CappedFetch> m_fetch;
    QByteArray m_body;
};
