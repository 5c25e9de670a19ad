#pragma once

#include "runtime/DazivNotificationService.h"

#include <QObject>
#include <QPointer>

// The sandbox's side of desktop notifications: whether a server answers
// (asked again each time the sheet shows and on request), a test
// notification that replaces the one before, and closing what was posted.
// All through the program's one poster; without one, nothing happens.
class SandboxNotifications : public QObject
{
    Q_OBJECT
public:
    explicit SandboxNotifications(DazivNotificationService *poster, QObject *parent = nullptr);

    // The last answer; until one comes, what the poster last heard.
    DazivNotificationService::Server server() const { return m_server; }
    // Asks the server again; serverChanged follows the answer.
    void refreshStatus();
    void sendTest();
    void clearDelivered();
    // The desktop's own notification settings, where there is a tool we know.
    static void openSystemSettings();

Q_SIGNALS:
    void serverChanged();

private:
    QPointer<DazivNotificationService> m_poster;
    DazivNotificationService::Server m_server;
};
