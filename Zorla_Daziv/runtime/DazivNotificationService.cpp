/*
 * Posts desktop notifications through a DesktopNotifications center and keeps whether a server
 * answered its last capability query. The constructor asks once and logs when none answers;
 * recheckServer asks again and hands the answer on. Every post goes through send, which moves
 * itself onto the object's thread, passes title and body through ReadingDirection::led and logs
 * delivery or failure. The notify helpers only build localized texts and an identifier made of the
 * event kind and the service name.
 */
#include "runtime/DazivNotificationService.h"

#include "platform/Diagnostics.h"
#include "l10n/ReadingDirection.h"
#include "l10n/TextLookup.h"

#include <QPointer>
#include <QThread>

namespace {

constexpr QStringView tag = u"Notifications";

DazivNotificationService::Server serverOf(const DesktopNotifications::Answer &answer)
{
    return answer.answered ? DazivNotificationService::Server::answers : DazivNotificationService::Server::absent;
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

DazivNotificationService::DazivNotificationService(QDBusConnection connection, QObject *parent)
    : QObject(parent), m_center(std::move(connection))
{
    // The answer may come after this object is gone.
    QPointer<DazivNotificationService> self(this);
    // The missing-server line is written even when self is gone; only storing the result needs the
    // object.
    m_center.queryServer([self](const DesktopNotifications::Answer &answer) {
        if (!answer.answered)
            Diagnostics::console(tag, QStringLiteral("no notification server answers, none will be shown: ") + answer.error);
        if (self)
            self->m_server = serverOf(answer);
    });
}

void DazivNotificationService::send(const QString &title, const QString &body, const QString &identifier,
                                    std::function<void()> answered)
{
    // A call from another thread re-enters send through the event loop with copies of all
    // arguments, so m_center is only used on this object's thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [=, this] { send(title, body, identifier, answered); }, Qt::QueuedConnection);
        return;
    }
    // The callback keeps the title and body as given, not as led() returned them, so the log shows
    // the caller's text; an empty error means delivered.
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

void DazivNotificationService::closeAllPosted()
{
    // No callback is passed, so the log line follows the request at once and does not confirm that
    // anything was closed.
    m_center.closeAllPosted({});
    Diagnostics::console(tag, QStringLiteral("cleared all delivered notifications"));
}

void DazivNotificationService::recheckServer(std::function<void(Server)> done)
{
    QPointer<DazivNotificationService> self(this);
    // Unlike the constructor, an answer that arrives after this object is gone is dropped, done
    // included, and nothing is logged.
    m_center.queryServer([self, done = std::move(done)](const DesktopNotifications::Answer &answer) {
        if (!self)
            return;
        self->m_server = serverOf(answer);
        if (done)
            done(self->m_server);
    });
}
