#include "common/PrivateBus.h"
#include "common/TestMain.h"
#include "platform/AccessibilityBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QScopeGuard>
#include <QTest>

namespace {

// The signals of one interface a connection hears.
class Listener : public QObject
{
    Q_OBJECT
public:
    explicit Listener(QDBusConnection bus)
    {
        bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QString(), this,
                    SLOT(heard(QDBusMessage)));
        // A call answered after the bus took the wish for those signals: a
        // signal sent from now on reaches this listener.
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    }
    QList<QDBusMessage> messages;

private Q_SLOTS:
    void heard(const QDBusMessage &message) { messages.append(message); }
};

// An object reference, "(so)": its connection's name and its path.
std::pair<QString, QString> reference(const QVariant &value)
{
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("(so)"))
        return {};
    QString service;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> service >> path;
    argument.endStructure();
    return {service, path.path()};
}

} // namespace

// What a reader is told beyond Qt's bridge, against a private bus that
// stands in for the accessibility bus.
class TestAccessibilityBus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stateChangeIsToldAsTheBridgeTellsItsOwn_data();
    void stateChangeIsToldAsTheBridgeTellsItsOwn();
    void theBridgesConnectionIsTheOneUsed();
};

void TestAccessibilityBus::stateChangeIsToldAsTheBridgeTellsItsOwn_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("expanded") << true;
    QTest::newRow("collapsed") << false;
}

// A StateChanged signal of the object's own path, from the telling
// connection: the state, 1 or 0, the object, and the application's root.
void TestAccessibilityBus::stateChangeIsToldAsTheBridgeTellsItsOwn()
{
    QFETCH(bool, on);
    PrivateBus bus;
    QVERIFY(!bus.address().isEmpty());
    QDBusConnection reader = QDBusConnection::connectToBus(bus.address(), QStringLiteral("reader"));
    QDBusConnection program = QDBusConnection::connectToBus(bus.address(), QStringLiteral("program"));
    const auto disconnect = qScopeGuard([] {
        QDBusConnection::disconnectFromBus(QStringLiteral("program"));
        QDBusConnection::disconnectFromBus(QStringLiteral("reader"));
    });
    {
        Listener listener(reader);
        QVERIFY(program.isConnected());
        QVERIFY(AccessibilityBus::tellState(program, 2147483650u, QStringLiteral("expanded"), on));
        QTRY_COMPARE(listener.messages.size(), 1);
        const QDBusMessage &told = listener.messages.first();
        const QString path = QStringLiteral("/org/a11y/atspi/accessible/2147483650");
        QCOMPARE(told.member(), QStringLiteral("StateChanged"));
        QCOMPARE(told.path(), path);
        QCOMPARE(told.service(), program.baseService());
        QCOMPARE(told.signature(), QStringLiteral("siiv(so)"));
        const QList<QVariant> arguments = told.arguments();
        QCOMPARE(arguments.value(0).toString(), QStringLiteral("expanded"));
        QCOMPARE(arguments.value(1).toInt(), on ? 1 : 0);
        QCOMPARE(arguments.value(2).toInt(), 0);
        QCOMPARE(reference(arguments.value(3).value<QDBusVariant>().variant()), std::make_pair(program.baseService(), path));
        QCOMPARE(reference(arguments.value(4)),
                 std::make_pair(program.baseService(), QStringLiteral("/org/a11y/atspi/accessible/root")));
    }
    // Without a connection nothing goes out, and the caller hears so.
    QDBusConnection::disconnectFromBus(QStringLiteral("program"));
    QVERIFY(!AccessibilityBus::tellState(QDBusConnection(QStringLiteral("program")), 2147483650u,
                                         QStringLiteral("expanded"), on));
}

// The connection of Qt's bridge, once the bridge has made it; none before.
void TestAccessibilityBus::theBridgesConnectionIsTheOneUsed()
{
    QVERIFY(!AccessibilityBus::connection().isConnected());
    PrivateBus bus;
    QVERIFY(!bus.address().isEmpty());
    const QDBusConnection bridge = QDBusConnection::connectToBus(bus.address(), QStringLiteral("a11y"));
    const auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("a11y")); });
    QVERIFY(bridge.isConnected());
    QCOMPARE(AccessibilityBus::connection().baseService(), bridge.baseService());
}

ZORLA_TEST(TestAccessibilityBus)
#include "tst_AccessibilityBus.moc"
