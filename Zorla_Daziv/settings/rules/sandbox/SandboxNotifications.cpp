/*
 * Wraps the program's notification poster for the sandbox and keeps the last known server state.
 * The poster is held by QPointer, so each call checks it and does nothing once the poster is gone
 * or was never given.
 */
#include "settings/rules/sandbox/SandboxNotifications.h"

#include "l10n/TextLookup.h"
#include "platform/NotificationSettingsTool.h"

SandboxNotifications::SandboxNotifications(DazivNotificationService *poster, QObject *parent)
    : QObject(parent)
    , m_poster(poster)
    , m_server(poster ? poster->server() : DazivNotificationService::Server::notAsked)
{
}

void SandboxNotifications::refreshStatus()
{
    if (!m_poster)
        return;
    // The guard travels into the callback, so an answer arriving after this object is destroyed is
    // dropped.
    QPointer<SandboxNotifications> self(this);
    m_poster->recheckServer([self](DazivNotificationService::Server server) {
        // The answer may come after the sheet closed.
        if (!self)
            return;
        self->m_server = server;
        Q_EMIT self->serverChanged();
    });
}

void SandboxNotifications::sendTest()
{
    if (m_poster)
        m_poster->send(localized(QStringLiteral("notification.testTitle")), localized(QStringLiteral("notification.testBody")),
                       QStringLiteral("zorla-stack-test"));
}

void SandboxNotifications::clearDelivered()
{
    if (m_poster)
        m_poster->closeAllPosted();
}

void SandboxNotifications::openSystemSettings()
{
    if (const std::optional<QStringList> tool = NotificationSettingsTool::forThisDesktop())
        NotificationSettingsTool::open(*tool); // a failed start is not reported
}
