#pragma once

#include <QObject>
#include <QVariantMap>

// The "logStatsFilterChanged" notice: the statistics panel posts the message
// group the user picked, the logs page listens. The user info holds
// "fingerprint" with the group's fingerprint, or "" when the pick was taken
// back. Main thread only.
class LogStatsFilterNotice : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *name = "logStatsFilterChanged";

    // The program's one channel for the notice.
    static LogStatsFilterNotice &shared();

    void post(const QVariantMap &userInfo) { Q_EMIT posted(userInfo); }
    void postFingerprint(const QString &fingerprint);

Q_SIGNALS:
    void posted(const QVariantMap &userInfo);
};
