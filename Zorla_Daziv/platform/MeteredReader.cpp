/*
 * Reads NetworkManager's Metered property with an asynchronous Properties.Get call and turns its
 * PropertiesChanged signals into changed(). The signal carries no value; the value itself comes
 * only from read(), which maps any error or unknown reply to false.
 */
#include "platform/MeteredReader.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString service = QStringLiteral("org.freedesktop.NetworkManager");
const QString path = QStringLiteral("/org/freedesktop/NetworkManager");
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
// Upper bound on the Get call; a timeout arrives as an error reply and so gives false.
constexpr int callTimeoutMs = 500;

} // namespace

MeteredReader::MeteredReader(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus))
{
    if (m_bus.isConnected())
        m_bus.connect(service, path, properties, QStringLiteral("PropertiesChanged"), this,
                      SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
}

void MeteredReader::read(QObject *context, std::function<void(bool)> done) const
{
    if (!m_bus.isConnected()) {
        // Queued so that done runs after read() returns, as it would after a real bus reply.
        QMetaObject::invokeMethod(
            context, [done] { done(false); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, properties, QStringLiteral("Get"));
    call << service << QStringLiteral("Metered");
    // The watcher is a child of context, so if context is destroyed first the watcher goes with it
    // and done never runs.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done](QDBusPendingCallWatcher *) {
        watcher->deleteLater();
        // Get returns the value wrapped in a variant; Metered is a uint, so 3 (guess-yes) gives
        // true and 2 (no) gives false.
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        bool metered = false;
        if (!reply.isError()) {
            bool ok = false;
            const uint value = reply.value().variant().toUInt(&ok);
            metered = ok && isMetered(value);
        }
        done(metered);
    });
}

void MeteredReader::onPropertiesChanged(const QString &interfaceName, const QVariantMap &changedProperties,
                                        const QStringList &invalidated)
{
    // Only changes on NetworkManager's main interface that touch Metered, as a new value or an
    // invalidated one, are passed on.
    if (interfaceName == service
        && (changedProperties.contains(QStringLiteral("Metered")) || invalidated.contains(QStringLiteral("Metered"))))
        Q_EMIT changed();
}
