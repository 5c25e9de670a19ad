#pragma once

#include "AtspiClient.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>

// What a screen reader hears: the events a program sends on the
// accessibility bus. Asks the registry for them first, as a screen reader
// does; a program sends only the events someone listens for.
class AtspiEvents : public QObject
{
    Q_OBJECT
public:
    struct Event {
        QString signal;  // "StateChanged", "PropertyChange", "ChildrenChanged"…
        QString detail;  // "focused", "accessible-description", "add"…
        int detail1 = 0; // 1 for a state turned on
        AtspiClient::Node source;
        QVariant value;
        AtspiClient::Node child; // the object added or removed, for "ChildrenChanged"
    };

    // `kinds`: "object:state-changed:focused", "object:property-change"…
    AtspiEvents(const AtspiClient &reader, const QStringList &kinds)
        : m_bus(reader.bus())
    {
        for (const QString &kind : kinds) {
            QDBusMessage registration =
                QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
                                               QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
            registration << kind;
            m_bus.call(registration, QDBus::Block, 30000);
        }
        m_bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QString(), this,
                      SLOT(received(QDBusMessage)));
    }

    const QList<Event> &events() const { return m_events; }
    void clear() { m_events.clear(); }

    // The object the last focus event went to; empty before any.
    AtspiClient::Node focused() const
    {
        for (auto it = m_events.crbegin(); it != m_events.crend(); ++it) {
            if (it->signal == QLatin1String("StateChanged") && it->detail == QLatin1String("focused") && it->detail1 == 1)
                return it->source;
        }
        return {};
    }

    // How many events of this signal and detail came, from `source` or any.
    qsizetype count(const QString &signal, const QString &detail, const AtspiClient::Node &source = {}) const
    {
        qsizetype n = 0;
        for (const Event &event : m_events) {
            n += event.signal == signal && event.detail == detail
                 && (source.path.isEmpty() || event.source == source) ? 1 : 0;
        }
        return n;
    }

private Q_SLOTS:
    void received(const QDBusMessage &message)
    {
        const QList<QVariant> arguments = message.arguments();
        Event event;
        event.signal = message.member();
        event.detail = arguments.value(0).toString();
        event.detail1 = arguments.value(1).toInt();
        event.source = {message.service(), message.path()};
        event.value = arguments.value(3).value<QDBusVariant>().variant();
        if (event.signal == QLatin1String("ChildrenChanged") && event.value.canConvert<QDBusArgument>()) {
            const QDBusArgument reference = event.value.value<QDBusArgument>();
            if (reference.currentSignature() == QLatin1String("(so)")) {
                QDBusObjectPath path;
                reference.beginStructure();
                reference >> event.child.service >> path;
                reference.endStructure();
                event.child.path = path.path();
            }
        }
        m_events.append(event);
    }

private:
    QDBusConnection m_bus;
    QList<Event> m_events;
};
