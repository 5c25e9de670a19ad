#include "settings/rules/sandbox/SandboxNotifications.h"

#include "l10n/TextLookup.h"
#include "platform/DesktopNotifications.h"
#include "platform/Diagnostics.h"
#include "platform/NotificationSettingsTool.h"

#include <QPointer>

SandboxNotifications::SandboxNotifications(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_status(DazivNotificationService::lastAuthorizationStatus())
{
}

void SandboxNotifications::refreshStatus()
{
    auto *source = new DazivNotificationService(m_bus, this);
    QPointer<SandboxNotifications> self(this);
    source->refreshAuthorizationStatus([self, source](Status status) {
        // The answer may come after the sheet closed.
        if (!self)
            return;
        self->m_status = status;
        source->deleteLater();
        Q_EMIT self->statusChanged();
    });
}

void SandboxNotifications::sendTest()
{
    // A fresh service each time: it asks the server again first.
    DazivNotificationService notifications(m_bus);
    notifications.send(localized(QStringLiteral("notification.testTitle")), localized(QStringLiteral("notification.testBody")),
                       QStringLiteral("zorla-stack-test"));
}

void SandboxNotifications::clearDelivered()
{
    DesktopNotifications(m_bus).closeAllPosted({});
    Diagnostics::console(u"Notifications", QStringLiteral("cleared all delivered notifications"));
}

void SandboxNotifications::openSystemSettings()
{
    if (const std::optional<QStringList> tool = NotificationSettingsTool::forThisDesktop())
        NotificationSettingsTool::open(*tool); // a failed start is not reported
}
