/*
 * Drives PortalFileChooser against FakeFileChooserPortal on a private session bus in a temporary
 * directory. init starts the bus, and each test may start the fake portal before building a
 * chooser on the named client connection. outcome() opens a request, records every signal as text
 * and waits, so a second signal after the first would show up as a " + " join. cleanup tears
 * things down in reverse: portal, client connection, bus, then directory.
 */
#include "common/FakeFileChooserPortal.h"
#include "common/PrivateBus.h"
#include "common/TestMain.h"
#include "platform/PortalFileChooser.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Mode = FakeFileChooserPortal::Mode;

// The question goes to the desktop's portal with what the user should see,
// and every way it can end — a choice, a cancel, a portal that is missing,
// refuses, ends the question itself, never takes it or leaves — ends in
// exactly one signal.
class TestPortalFileChooser : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void asksWithTheRequest();
    void answers_data();
    void answers();
    void portalLeavingFallsBack();
    void withdrawnWhenDestroyed();

private:
    // Everything the chooser said, as "chosen <path>", "cancelled" or
    // "unavailable", joined; empty when it said nothing in time.
    QString outcome(PortalFileChooser &chooser, const PortalFileChooser::Request &request);
    // A fixed connection name lets cleanup disconnect it by name. Choosers made in the same test
    // share that connection.
    QDBusConnection client();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<FakeFileChooserPortal> m_portal;
};

namespace {
// This name is used both to open and to close the client connection.
const QString clientName = QStringLiteral("chooser-client");

// The request fields in order are: parent window handle, title, and a current folder with
// non-ASCII letters and a space. Then come the directory flag, set, and an empty filter list.
PortalFileChooser::Request folderRequest()
{
    return {QStringLiteral("x11:4a0000b"), QStringLiteral("Choose a Folder"), QStringLiteral("/srv/ünï code"), true, {}};
}
} // namespace

void TestPortalFileChooser::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // No service activation: only the fake answers for the portal.
    m_bus = std::make_unique<PrivateBus>(m_dir->path(), "session");
    QVERIFY(!m_bus->address().isEmpty());
}

void TestPortalFileChooser::cleanup()
{
    // The portal goes before the client connection and the bus, so each leaves while the bus is
    // still running.
    m_portal.reset();
    QDBusConnection::disconnectFromBus(clientName);
    m_bus.reset();
    m_dir.reset();
}

QDBusConnection TestPortalFileChooser::client()
{
    return QDBusConnection::connectToBus(m_bus->address(), clientName);
}

QString TestPortalFileChooser::outcome(PortalFileChooser &chooser, const PortalFileChooser::Request &request)
{
    QStringList seen;
    // The connections use this as their context, so disconnect(this) below can remove them all.
    connect(&chooser, &PortalFileChooser::chosen, this, [&seen](const QString &path) { seen << QStringLiteral("chosen ") + path; });
    connect(&chooser, &PortalFileChooser::cancelled, this, [&seen] { seen << QStringLiteral("cancelled"); });
    connect(&chooser, &PortalFileChooser::unavailable, this, [&seen] { seen << QStringLiteral("unavailable"); });
    chooser.open(request);
    // Nothing follows the first.
    if (QTest::qWaitFor([&seen] { return !seen.isEmpty(); }, 10000))
        QTest::qWait(300);
    // The lambdas capture the local list by reference, so they must be disconnected before the
    // function returns.
    chooser.disconnect(this);
    return seen.join(QLatin1String(" + "));
}

void TestPortalFileChooser::asksWithTheRequest()
{
    m_portal = std::make_unique<FakeFileChooserPortal>(m_bus->address());
    QVERIFY(m_portal->isRegistered());
    // The URI is percent-encoded, and the chooser must decode %20 to a space in the path it
    // reports.
    m_portal->setUri(QStringLiteral("file:///srv/a%20b"));
    PortalFileChooser chooser(client());
    QCOMPARE(outcome(chooser, folderRequest()), QStringLiteral("chosen /srv/a b"));
    QCOMPARE(m_portal->parentWindow(), QStringLiteral("x11:4a0000b"));
    QCOMPARE(m_portal->title(), QStringLiteral("Choose a Folder"));
    const QVariantMap options = m_portal->options();
    QCOMPARE(options.value(QStringLiteral("directory")).toBool(), true);
    QCOMPARE(options.value(QStringLiteral("multiple")).toBool(), false);
    // A byte string ending in its zero.
    QCOMPARE(options.value(QStringLiteral("current_folder")).toByteArray(), QByteArray("/srv/ünï code", 15) + '\0');

    // A file: no directory flag, the patterns of its filter.
    PortalFileChooser fileChooser(client());
    // No parent window, no current folder and no directory flag; a single filter named Logs with
    // two patterns.
    PortalFileChooser::Request file{{}, QStringLiteral("Log"), {}, false, {{QStringLiteral("Logs"), {QStringLiteral("*.log"), QStringLiteral("*.txt")}}}};
    QCOMPARE(outcome(fileChooser, file), QStringLiteral("chosen /srv/a b"));
    QCOMPARE(m_portal->options().value(QStringLiteral("directory")).toBool(), false);
    QVERIFY(!m_portal->options().contains(QStringLiteral("current_folder")));
    QCOMPARE(m_portal->firstFilterPatterns(), (QStringList{QStringLiteral("*.log"), QStringLiteral("*.txt")}));
    // Each open makes exactly one call to the portal.
    QCOMPARE(m_portal->calls(), 2);
}

void TestPortalFileChooser::answers_data()
{
    QTest::addColumn<bool>("portal");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("expected");
    // The mode is stored as int for the data column and cast back to Mode when the row is used.
    QTest::newRow("chosen") << true << int(Mode::choose) << "file:///home/u/code" << "chosen /home/u/code";
    // The path is normalised: "./" segments and a trailing slash are gone from the reported path.
    QTest::newRow("cleaned") << true << int(Mode::choose) << "file:///home/u/./code/" << "chosen /home/u/code";
    QTest::newRow("cancelled") << true << int(Mode::cancel) << "" << "cancelled";
    QTest::newRow("ended by the portal") << true << int(Mode::end) << "" << "unavailable";
    QTest::newRow("refused") << true << int(Mode::refuse) << "" << "unavailable";
    QTest::newRow("never taken") << true << int(Mode::silent) << "" << "unavailable";
    QTest::newRow("not a local file") << true << int(Mode::choose) << "sftp://host/srv" << "unavailable";
    QTest::newRow("no uri") << true << int(Mode::choose) << "" << "unavailable";
    // With no fake portal on the bus, nothing answers the call at all; the mode column is unused
    // in this row.
    QTest::newRow("no portal") << false << 0 << "" << "unavailable";
}

void TestPortalFileChooser::answers()
{
    QFETCH(bool, portal);
    QFETCH(int, mode);
    QFETCH(QString, uri);
    QFETCH(QString, expected);
    if (portal) {
        m_portal = std::make_unique<FakeFileChooserPortal>(m_bus->address());
        QVERIFY(m_portal->isRegistered());
        m_portal->setMode(Mode(mode));
        m_portal->setUri(uri);
    }
    PortalFileChooser chooser(client());
    // A portal that does not take the question in this time is given up.
    chooser.setReplyTimeout(std::chrono::milliseconds(500));
    QCOMPARE(outcome(chooser, folderRequest()), expected);
}

void TestPortalFileChooser::portalLeavingFallsBack()
{
    m_portal = std::make_unique<FakeFileChooserPortal>(m_bus->address());
    // In wait mode the portal takes the request but never answers it.
    m_portal->setMode(Mode::wait);
    PortalFileChooser chooser(client());
    QStringList seen;
    connect(&chooser, &PortalFileChooser::unavailable, this, [&seen] { seen << QStringLiteral("unavailable"); });
    connect(&chooser, &PortalFileChooser::cancelled, this, [&seen] { seen << QStringLiteral("cancelled"); });
    chooser.open(folderRequest());
    QTRY_COMPARE(m_portal->calls(), 1);
    // The user takes their time: no answer is no failure.
    QTest::qWait(700);
    QVERIFY(seen.isEmpty());
    // The portal leaving the bus must end the open question as unavailable, not as cancelled.
    m_portal->leave();
    QTRY_COMPARE(seen, QStringList{QStringLiteral("unavailable")});
}

void TestPortalFileChooser::withdrawnWhenDestroyed()
{
    m_portal = std::make_unique<FakeFileChooserPortal>(m_bus->address());
    m_portal->setMode(Mode::wait);
    {
        PortalFileChooser chooser(client());
        chooser.open(folderRequest());
        QTRY_COMPARE(m_portal->calls(), 1);
        QTest::qWait(100);
    }
    // Destroying a chooser with a question still open closes that request at the portal.
    QTRY_VERIFY(m_portal->closed());
}

ZORLA_TEST(TestPortalFileChooser)
#include "tst_PortalFileChooser.moc"
