#include "platform/AccessibilityBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace AccessibilityBus {

namespace {

const QString objectPathPrefix = QStringLiteral("/org/a11y/atspi/accessible/");

// An object on the bus as the bridge names it, "(so)": the name of its
// connection and its path.
QVariant objectReference(const QString &service, const QString &path)
{
    QDBusArgument reference;
    reference.beginStructure();
    reference << service << QDBusObjectPath(path);
    reference.endStructure();
    return QVariant::fromValue(reference);
}

} // namespace

QDBusConnection connection()
{
    return QDBusConnection(QStringLiteral("a11y"));
}

bool tellState(const QDBusConnection &bus, quint32 objectId, const QString &state, bool on)
{
    if (!bus.isConnected())
        return false;
    const QString path = objectPathPrefix + QString::number(objectId);
    QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"),
                                                     QStringLiteral("StateChanged"));
    const QString self = bus.baseService();
    // The state, on or off, nothing more, the object itself, and the
    // application it belongs to.
    signal << state << int(on ? 1 : 0) << 0 << QVariant::fromValue(QDBusVariant(objectReference(self, path)))
           << objectReference(self, objectPathPrefix + QStringLiteral("root"));
    return bus.send(signal);
}

} // namespace AccessibilityBus
