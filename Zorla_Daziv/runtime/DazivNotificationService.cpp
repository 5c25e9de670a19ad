#include "runtime/DazivNotificationService.h"

#include "platform/Diagnostics.h"
#include "l10n/ReadingDirection.h"
#include "l10n/TextLookup.h"

#include <QThread>

#include <atomic>

namespace {

constexpr QStringView tag = u"Notifications";

using Status = DazivNotificationService::AuthorizationStatus;

// One word for the whole process, written from the answers and read by views.
std::atomic<int> lastStatus{int(Status::notDetermined)};

Status statusOf(const DesktopNotifications::Answer &answer)
{
    return answer.answered ? Status::authorized : Status::denied;
}

void store(Status status)
{
    lastStatus.store(int(status), std::memory_order_relaxed);
}

// The three settings the log reports, each as 0 not supported, 1 disabled or
// 2 enabled. A server shows alerts; it plays sounds only when it says so;
// desktop notifications have no badges.
QString settingsLine(const DesktopNotifications::Answer &answer)
{
    const int alert = answer.answered ? 2 : 0;
    const int sound = answer.capabilities.contains(QStringLiteral("sound")) ? 2 : 0;
    const int badge = 0;
    return QStringLiteral("alert=%1 sound=%2 badge=%3").arg(alert).arg(sound).arg(badge);
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

DazivNotificationService::DazivNotificationService(QDBusConnection connection, QObject *parent)
    : QObject(parent), m_center(std::move(connection))
{
    readSettings();
    requestAuthorization();
}

void DazivNotificationService::readSettings()
{
    // Answers may outlive this object: they touch only the shared status.
    m_center.queryServer([](const DesktopNotifications::Answer &answer) {
        const Status status = statusOf(answer);
        store(status);
        Diagnostics::console(tag, QStringLiteral("current authorization status: ")
                                      + authorizationStatusName(int(status)));
        Diagnostics::console(tag, settingsLine(answer));
    });
}

void DazivNotificationService::requestAuthorization()
{
    // One question answers both the request and the status it leaves: on
    // this desktop "authorised" means only that a server answers.
    m_center.queryServer([](const DesktopNotifications::Answer &answer) {
        if (answer.answered || answer.noServer)
            Diagnostics::console(tag, QStringLiteral("requestAuthorization granted=")
                                          + (answer.answered ? QStringLiteral("true") : QStringLiteral("false")));
        else
            Diagnostics::console(tag, QStringLiteral("❌ requestAuthorization failed: ") + answer.error);
        store(statusOf(answer));
    });
}

void DazivNotificationService::send(const QString &title, const QString &body, const QString &identifier,
                                    std::function<void()> answered)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [=, this] { send(title, body, identifier, answered); }, Qt::QueuedConnection);
        return;
    }
    m_center.post(ReadingDirection::led(title), ReadingDirection::led(body), identifier, [title, body, answered](const QString &error) {
        if (error.isEmpty())
            Diagnostics::console(tag, QStringLiteral("✅ delivered ") + quoted(title) + QStringLiteral(" — ")
                                          + quoted(body));
        else
            Diagnostics::console(tag, QStringLiteral("❌ failed to deliver ") + quoted(title) + QStringLiteral(": ")
                                          + error);
        if (answered)
            answered();
    });
}

void DazivNotificationService::notifyServiceStarted(const QString &name)
{
    send(localized(QStringLiteral("notification.serviceStarted")),
         localized(QStringLiteral("notification.serviceStartedBody"), {name}), QStringLiteral("started-") + name);
}

void DazivNotificationService::notifyServiceCrashed(const QString &name)
{
    send(localized(QStringLiteral("notification.serviceCrashed")),
         localized(QStringLiteral("notification.serviceCrashedBody"), {name}), QStringLiteral("crashed-") + name);
}

void DazivNotificationService::notifyDiagnosis(const QString &name, const QString &body)
{
    send(localized(QStringLiteral("notification.diagnosisTitle"), {name}), body, QStringLiteral("diagnosis-") + name);
}

void DazivNotificationService::refreshAuthorizationStatus(std::function<void(AuthorizationStatus)> done)
{
    m_center.queryServer([done = std::move(done)](const DesktopNotifications::Answer &answer) {
        const Status status = statusOf(answer);
        store(status);
        if (done)
            done(status);
    });
}

DazivNotificationService::AuthorizationStatus DazivNotificationService::lastAuthorizationStatus()
{
    return Status(lastStatus.load(std::memory_order_relaxed));
}

QString DazivNotificationService::authorizationStatusName(int status)
{
    switch (Status(status)) {
    case Status::notDetermined: return QStringLiteral("notDetermined");
    case Status::denied: return QStringLiteral("denied");
    case Status::authorized: return QStringLiteral("authorized");
    case Status::provisional: return QStringLiteral("provisional");
    case Status::ephemeral: return QStringLiteral("ephemeral");
    }
    return QStringLiteral("unknown(%1)").arg(status);
}
