/*
 * Tests that NetworkManager's Metered property is read over a private system bus served by
 * python-dbusmock, and that NetworkPathObserver publishes again when the property changes.
 * initTestCase creates the bus and connects to it, but the mock process starts only in
 * meteredValues. The slots therefore rely on their declaration order: withoutNetworkManager runs
 * before any process owns the NetworkManager name, and observerFollowsTheFlag needs the running
 * mock and the Metered value 4 that meteredValues leaves behind. cleanupTestCase stops the mock.
 */
#include "common/TestMain.h"

#include "common/PrivateBus.h"
#include "network/NetworkPathObserver.h"
#include "platform/MeteredReader.h"
#include "remote/TestNetwork.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// NetworkManager's metered flag, served by python-dbusmock's networkmanager
// template on a private system bus.
class TestMetered : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<QProcess> m_mock;
    // Starts with no bus behind it. initTestCase assigns the connection to the private bus.
    QDBusConnection m_connection{QString()};

    bool startMock()
    {
        m_mock = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The mock finds the system bus through this variable, so it registers on the private bus
        // instead of the machine's own.
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_bus->address());
        m_mock->setProcessEnvironment(env);
        m_mock->setStandardOutputFile(QProcess::nullDevice());
        m_mock->setStandardErrorFile(QProcess::nullDevice());
        m_mock->start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                                                           QStringLiteral("--template"), QStringLiteral("networkmanager")});
        // Ready only once the process has started and the NetworkManager name is owned on the bus.
        // Either wait timing out yields false.
        return m_mock->waitForStarted(5000) && m_bus->waitForName(QStringLiteral("org.freedesktop.NetworkManager"));
    }

    // Calls a method of dbusmock's control interface on the manager object.
    bool mock(const QString &method, const QVariantList &args)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("/org/freedesktop/NetworkManager"),
            QStringLiteral("org.freedesktop.DBus.Mock"), method);
        call.setArguments(args);
        // Only a method-return reply counts as success. An error reply or a 5-second timeout gives
        // false.
        return m_connection.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

    std::optional<bool> readOnce(const MeteredReader &reader)
    {
        std::optional<bool> answer;
        // The reader answers through the event loop. qWaitFor keeps processing events until the
        // callback fires, or gives up after 5 s and returns nullopt.
        reader.read(this, [&answer](bool metered) { answer = metered; });
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 5000))
            return std::nullopt;
        return answer;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(QStringLiteral("/usr/lib/python3/dist-packages/dbusmock/templates/networkmanager.py")))
            QSKIP("python3-dbusmock is not installed");
        m_bus = std::make_unique<PrivateBus>(m_dir.path(), "system");
        QVERIFY(!m_bus->address().isEmpty());
        m_connection = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("zorla-test-system"));
        QVERIFY(m_connection.isConnected());
    }
    void cleanupTestCase()
    {
        if (m_mock) {
            m_mock->terminate();
            m_mock->waitForFinished(5000);
        }
    }

    void withoutNetworkManager()
    {
        MeteredReader reader(m_connection);
        // The first reader's bus has no NetworkManager yet, and the second reader has no bus at
        // all. Both must read as not metered.
        QCOMPARE(readOnce(reader), std::optional(false));
        MeteredReader noBus{QDBusConnection(QString())};
        QCOMPARE(readOnce(noBus), std::optional(false));
    }

    void meteredValues()
    {
        QVERIFY(startMock());
        MeteredReader reader(m_connection);
        // The template has no Metered property: an error reply, so not metered.
        QCOMPARE(readOnce(reader), std::optional(false));
        // AddProperty creates Metered with value 0, so that UpdateProperties has a property to
        // change.
        QVERIFY(mock(QStringLiteral("AddProperty"), {QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("Metered"),
                                                     QVariant::fromValue(QDBusVariant(uint(0)))}));
        // In NetworkManager's values, 0 is unknown, 1 yes, 2 no, 3 guess-yes and 4 guess-no. Only
        // 1 and 3 must read as metered. The loop ends on 4, which the next test relies on.
        const QList<std::pair<uint, bool>> cases{{0, false}, {1, true}, {2, false}, {3, true}, {4, false}};
        for (const auto &[value, metered] : cases) {
            QVERIFY(mock(QStringLiteral("UpdateProperties"),
                         {QStringLiteral("org.freedesktop.NetworkManager"),
                          QVariantMap{{QStringLiteral("Metered"), QVariant::fromValue(value)}}}));
            QCOMPARE(readOnce(reader), std::optional(metered));
        }
    }

    void observerFollowsTheFlag()
    {
        // enter returns a reason when the isolated network cannot be set up, and the test is
        // skipped with that reason.
        if (const QString why = TestNetwork::enter(); !why.isEmpty())
            QSKIP(qPrintable(why));
        // Creates a veth pair, gives one end an address and brings both ends up. This gives the
        // observer a link that satisfies the path.
        QVERIFY(TestNetwork::ip({"link", "add", "zm0", "type", "veth", "peer", "name", "zm1"}));
        QVERIFY(TestNetwork::ip({"addr", "add", "192.0.2.40/24", "dev", "zm0"}));
        QVERIFY(TestNetwork::ip({"link", "set", "zm1", "up"}) && TestNetwork::ip({"link", "set", "zm0", "up"}));
        NetworkPathObserver observer(PathReader::systemSources(), m_connection);
        observer.start();
        QTRY_VERIFY_WITH_TIMEOUT(observer.snapshot().status == NetworkPathSnapshot::Status::satisfied, 10000);
        QVERIFY(!observer.snapshot().isExpensive);   // Metered is 4 (guess-no) from the case before
        // The spy is created after the first snapshot, so it records only what the Metered change
        // causes.
        QSignalSpy published(&observer, &NetworkPathObserver::snapshotChanged);
        QVERIFY(mock(QStringLiteral("UpdateProperties"),
                     {QStringLiteral("org.freedesktop.NetworkManager"), QVariantMap{{QStringLiteral("Metered"), uint(3)}}}));
        // The property change alone brings a new snapshot.
        QTRY_VERIFY_WITH_TIMEOUT(observer.snapshot().isExpensive, 10000);
        QVERIFY(!published.isEmpty());
        TestNetwork::ip({"link", "del", "zm0"});
    }
};

ZORLA_TEST(TestMetered)
#include "tst_Metered.moc"
