#pragma once

#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

// The program's user notifications: a service started, a service failed to
// start, and the notifications of stream rules. Posting never reports to its
// caller; the outcome is written to standard output as "[Notifications] …".
//
// Several independent instances may exist (service manager, rule engine,
// rule sandbox). They share only the bus, the process-wide identifier table of
// DesktopNotifications and the last known authorisation status. Nothing here
// checks a setting before posting: that is the caller's decision.
//
// On this desktop "authorised" means a notification server answers on the
// bus; there is no permission prompt, so asking for permission is asking
// whether a server is there.
class DazivNotificationService : public QObject
{
    Q_OBJECT
public:
    enum class AuthorizationStatus : int {
        notDetermined = 0,
        denied = 1,
        authorized = 2,
        provisional = 3,
        ephemeral = 4,
    };

    // Reads the server's state and "requests permission"; returns at once,
    // the answers are written when they arrive.
    explicit DazivNotificationService(QDBusConnection connection = QDBusConnection::sessionBus(),
                                      QObject *parent = nullptr);

    // Callable from any thread; the post itself is made on this object's
    // thread. `answered` runs there once the server answered the post (or
    // it failed).
    void send(const QString &title, const QString &body, const QString &identifier,
              std::function<void()> answered = {});
    void notifyServiceStarted(const QString &name);
    void notifyServiceCrashed(const QString &name);
    void notifyDiagnosis(const QString &name, const QString &body);

    // Asks the server again and hands the status to `done` (also stored as
    // the last known status). Writes nothing.
    void refreshAuthorizationStatus(std::function<void(AuthorizationStatus)> done);

    // The status last read by any instance of this process.
    static AuthorizationStatus lastAuthorizationStatus();
    // "notDetermined", "denied", "authorized", "provisional", "ephemeral",
    // else "unknown(<n>)".
    static QString authorizationStatusName(int status);

private:
    void readSettings();
    void requestAuthorization();

    DesktopNotifications m_center;
};
