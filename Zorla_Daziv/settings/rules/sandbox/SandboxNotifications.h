#pragma once

#include "runtime/DazivNotificationService.h"

#include <QDBusConnection>
#include <QObject>

// The sandbox's side of desktop notifications: whether the server answers
// (asked again each time the sheet shows and on request), a test
// notification that replaces the one before, and closing what was posted.
class SandboxNotifications : public QObject
{
    Q_OBJECT
public:
    using Status = DazivNotificationService::AuthorizationStatus;

    // `bus` carries the notifications: the session bus unless a test has its own.
    explicit SandboxNotifications(QDBusConnection bus, QObject *parent = nullptr);

    // The last answer; until one comes, the program's last known status.
    Status status() const { return m_status; }
    // Asks the server again; statusChanged follows the answer.
    void refreshStatus();
    void sendTest();
    void clearDelivered();
    // The desktop's own notification settings, where there is a tool we know.
    static void openSystemSettings();

Q_SIGNALS:
    void statusChanged();

private:
    QDBusConnection m_bus;
    Status m_status;
};
