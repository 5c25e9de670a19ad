#pragma once

#include <QWidget>

class SandboxNotifications;

// The red band under the sandbox's header while notifications are off,
// with a way to the desktop's notification settings (where this desktop has
// a tool we know) and a button that asks again; a line closes it off below.
// Hidden while the server answers.
class SandboxNotificationBanner : public QWidget
{
    Q_OBJECT
public:
    SandboxNotificationBanner(SandboxNotifications &notifications, QWidget *parent = nullptr);

private:
    void refresh();

    SandboxNotifications &m_notifications;
};
