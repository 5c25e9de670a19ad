#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/TextLookup.h"
#include "platform/ServiceBrowser.h"
#include "remote/ManagerParts.h"
#include "remote/PeerDiscovery.h"
#include "remote/PeerStore.h"
#include "remote/RemoteSessionManager.h"
#include "remote/RemoteViewerHost.h"
#include "remote/TestKeyring.h"
#include "remote/VNCCredentialStore.h"
#include "remote/VNCSession.h"
#include "remote/VncTestServer.h"

#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Upper bound in milliseconds for each QTRY wait on server, session or keyring progress; a check
// passes as soon as its condition holds, so this only matters when something stalls.
constexpr int waitMs = 10000;

// Stands in for the desktop's window: the GUI host is tested with the viewer.
class RecordingViewerHost : public RemoteViewerHost
{
public:
    bool isViewerVisible() const override { return m_open; }
    // Records each open: opens counts the calls and lastSize keeps the size passed in. The close
    // callback is held so userCloses can hand control back to the manager the way a real close
    // button would.
    void openViewer(VNCSession &, int width, int height, std::function<void()> onUserClose) override
    {
        m_open = true;
        ++opens;
        lastSize = QSize(width, height);
        m_onUserClose = std::move(onUserClose);
    }
    // Reports whether a viewer was actually open, so a close with nothing showing returns false
    // instead of pretending to close something.
    bool closeViewer() override
    {
        const bool was = m_open;
        m_open = false;
        return was;
    }
    // The user's close button.
    void userCloses()
    {
        // Hidden before the callback runs, so any isViewerVisible query made from inside the
        // manager's reaction already reports it closed.
        m_open = false;
        // Before any openViewer call there is no callback, and this is only a hide.
        if (m_onUserClose)
            m_onUserClose();
    }
    int opens = 0;
    QSize lastSize;

private:
    bool m_open = false;
    std::function<void()> m_onUserClose;
};

// Reports what the test tells it; counts its starts.
class ScriptedBrowser : public ServiceBrowser
{
public:
    // The counter is a fixture member, so it outlives every browser the manager creates and drops.
    explicit ScriptedBrowser(int *starts) : m_starts(starts) {}
    void start(const QString &) override { ++*m_starts; }
    void stop() override {}
    // Emits added directly on this thread, so the manager's peer list is updated before announce
    // returns; the numeric fields of the Report are fixed.
    void announce(const QString &name) { Q_EMIT added(Report{2, 0, name, QStringLiteral("_rfb._tcp"), QStringLiteral("local")}); }

private:
    int *m_starts;
};

} // namespace

class TestRemoteSessionManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_keyring = std::make_unique<TestKeyring>(m_env->path("bus"));
        if (!m_keyring->why().isEmpty())
            QFAIL(qPrintable(m_keyring->why()));
    }
    void cleanupTestCase()
    {
        m_keyring.reset();
        m_env.reset();
    }
    void init()
    {
        QFile::remove(m_env->configDirectory() + QStringLiteral("/remote-peers.json"));
        // Appends the requested name to m_resolved, then answers after m_resolveDelayMs with
        // m_resolveAnswer as it stands when the timer fires. A test can therefore set the answer
        // after connecting. Because the timer is bound to context, the answer is dropped if
        // context goes away first.
        const auto resolve = [this](const QString &name, QObject *context, ResolveConnect::ResolveHandler done) {
            m_resolved.append(name);
            QTimer::singleShot(m_resolveDelayMs, context, [this, done] { done(m_resolveAnswer); });
        };
        // Each call replaces m_browser with the newest browser, which the manager then owns; the
        // pointer is only usable while that browser lives.
        const auto makeBrowser = [this] {
            auto browser = std::make_unique<ScriptedBrowser>(&m_browserStarts);
            m_browser = browser.get();
            return browser;
        };
        // init removes the stored peer file first, so each manager starts with no remembered
        // peers.
        m_manager = std::make_unique<RemoteSessionManager>(managerParts(resolve, makeBrowser));
        // The host is a fixture member and outlives the manager, which holds only this pointer to
        // it.
        m_manager->setViewerHost(&m_host);
    }
    void cleanup()
    {
        m_manager.reset();
        // Assigning a fresh host clears the open flag, the counters and the held close callback;
        // this runs after the manager is gone, so nothing can still call into the old callback.
        m_host = RecordingViewerHost();
        m_resolved.clear();
        m_resolveAnswer.reset();
        m_resolveDelayMs = 0;
        m_browserStarts = 0;
    }

    // A direct connect must remember the peer, open exactly one viewer at the server's size,
    // return to idle on the user's close, and drop the peer when browsing stops.
    void directConnectionShowsOneViewerAndClosesIt()
    {
        VncTestServer server({1920, 1080});
        const QString host = QStringLiteral("127.0.0.1");
        m_manager->connectDirect(host, server.port(), QStringLiteral("ana"), QStringLiteral("pw"), false);
        const QString name = QStringLiteral("127.0.0.1:%1").arg(server.port());
        const QUuid id = PeerDiscovery::deviceId(QStringLiteral("direct:") + name);
        QVERIFY(m_manager->peerStore().peer(id));
        QCOMPARE(m_manager->peerStore().peer(id)->name, name);
        // connectDirect returns before any handshake, so the state is still connecting when this
        // check runs.
        QCOMPARE(m_manager->session().state(), RemoteSessionState::connecting());
        QTRY_COMPARE_WITH_TIMEOUT(m_host.opens, 1, waitMs);
        QCOMPARE(m_host.lastSize, QSize(1920, 1080));
        QVERIFY(m_host.isViewerVisible());

        // A picture while the viewer shows opens nothing more.
        VNCConnectionEvent again;
        again.kind = VNCConnectionEvent::Kind::framebufferCreated;
        again.generation = m_manager->session().generation();
        again.width = 1920;
        again.height = 1080;
        m_manager->session().handleEvent(again);
        QCOMPARE(m_host.opens, 1);
        QVERIFY(m_host.isViewerVisible());

        m_host.userCloses();
        QCOMPARE(m_manager->session().state(), RemoteSessionState::idle());
        QVERIFY(!m_host.isViewerVisible());
        // An explicit disconnect after the user's close must not bring the viewer back.
        m_manager->disconnect();
        QVERIFY(!m_host.isViewerVisible());
        // Not remembered by itself: browsing's end takes it off the list.
        m_manager->stopBrowsing();
        QVERIFY(!m_manager->peerStore().peer(id));
    }

    // The two servers report different sizes, so lastSize shows which connection the second viewer
    // belongs to.
    void aNewConnectionClosesTheOpenViewerFirst()
    {
        VncTestServer first({1024, 768});
        VncTestServer second({1280, 800});
        m_manager->connectDirect(QStringLiteral("127.0.0.1"), first.port(), QString(), QString(), false);
        QTRY_COMPARE_WITH_TIMEOUT(m_host.opens, 1, waitMs);
        m_manager->connectDirect(QStringLiteral("127.0.0.1"), second.port(), QString(), QString(), false);
        // Checked right after connectDirect returns: the old viewer is already closed before the
        // second server has answered.
        QVERIFY(!m_host.isViewerVisible());
        QTRY_COMPARE_WITH_TIMEOUT(m_host.opens, 2, waitMs);
        QCOMPARE(m_host.lastSize, QSize(1280, 800));
        QVERIFY(m_host.isViewerVisible());
    }

    // A wrong password with save on must set authFailedPeer and open no viewer. Of the peer's
    // logins, only the refused user's is removed; bob's stays.
    void refusedLoginForgetsOnlyThatLogin()
    {
        VncTestServer server;
        server.setPassword(QByteArray("secret"));
        const QString name = QStringLiteral("127.0.0.1:%1").arg(server.port());
        const QUuid id = PeerDiscovery::deviceId(QStringLiteral("direct:") + name);
        // bob's login is saved first, so there is a second login whose survival can be checked.
        QVERIFY(VNCCredentialStore::saveNow(id, name, QStringLiteral("bob"), QStringLiteral("secret")));
        m_manager->connectDirect(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("ana"), QStringLiteral("wrong"), true);
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->authFailedPeer().has_value(), waitMs);
        QCOMPARE(m_manager->authFailedPeer()->id, id);
        QCOMPARE(m_host.opens, 0);
        // The refused login is gone once the keyring worker has run; bob's stays.
        QTRY_COMPARE_WITH_TIMEOUT(VNCCredentialStore::readNow(id, name, QStringLiteral("ana")), std::nullopt, waitMs);
        QCOMPARE(VNCCredentialStore::readNow(id, name, QStringLiteral("bob")), std::optional<QString>(QStringLiteral("secret")));

        // The next connect clears the refusal; bob's stored login works.
        bool found = false;
        const RemotePeer peer = *m_manager->peerStore().peer(id);
        // The callback reports whether a stored login was found; here it finds bob's, and that
        // connect also clears the earlier refusal.
        m_manager->connectUsingStoredCredentials(peer, [&](bool f) { found = f; });
        QTRY_VERIFY_WITH_TIMEOUT(found, waitMs);
        QCOMPARE(m_manager->authFailedPeer(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(m_host.opens, 1, waitMs);
        // The keyring lives for the whole run and init does not clear it, so each test removes its
        // own logins.
        VNCCredentialStore::deleteAllNow(id, name);
    }

    // An empty password with save on fails the login, shows the localized auth-failed text and
    // stores nothing, even though saving was requested.
    void anEmptyPasswordIsNotSavedAndAsksForTheLogin()
    {
        VncTestServer server;
        server.setPassword(QByteArray("secret"));
        const QString name = QStringLiteral("127.0.0.1:%1").arg(server.port());
        const QUuid id = PeerDiscovery::deviceId(QStringLiteral("direct:") + name);
        // "Save" is on, as it is by default in the form.
        m_manager->connectDirect(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("ana"), QString(), true);
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->authFailedPeer().has_value(), waitMs);
        QCOMPARE(m_manager->authFailedPeer()->id, id);
        QCOMPARE(m_manager->session().state().text(), localized(QStringLiteral("remote.session.authFailed")));
        QCOMPARE(m_host.opens, 0);
        // Lets the manager's queued reactions run before the keyring is checked.
        QCoreApplication::processEvents();
        QVERIFY(!VNCCredentialStore::hasStoredLoginNow(id, name));
        // saveNow refuses an empty password on its own, so the direct path cannot store one
        // either.
        QVERIFY(!VNCCredentialStore::saveNow(id, name, QStringLiteral("ana"), QString()));
        QVERIFY(!VNCCredentialStore::hasStoredLoginNow(id, name));

        // With nothing stored, Connect asks for the login instead of failing silently.
        bool found = true;
        bool answered = false;
        m_manager->connectUsingStoredCredentials(*m_manager->peerStore().peer(id), [&](bool f) {
            found = f;
            answered = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(answered, waitMs);
        QVERIFY(!found);
    }

    // An error that comes after the password was accepted must leave the saved login in place and
    // must not set authFailedPeer.
    void aFailureAfterTheLoginKeepsTheSavedLogin()
    {
        // The server takes the password, then offers a picture too large to hold.
        VncTestServer server;
        server.setPassword(QByteArray("secret"));
        server.setAfterLogin(VncTestServer::AfterLogin::hugeScreen);
        const QString name = QStringLiteral("127.0.0.1:%1").arg(server.port());
        const QUuid id = PeerDiscovery::deviceId(QStringLiteral("direct:") + name);
        m_manager->connectDirect(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("ana"), QStringLiteral("secret"), true);
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->session().state().kind(), RemoteSessionState::Kind::error, waitMs);
        // The error text must name the offered size; the full text is printed if the check fails.
        QVERIFY2(m_manager->session().state().text().contains(QLatin1String("65535x65535")),
                 qPrintable(m_manager->session().state().text()));
        // The manager's reaction to the end is queued; after it, a read on the
        // keyring worker comes after anything that reaction asked of it.
        QCoreApplication::processEvents();
        QCOMPARE(m_manager->authFailedPeer(), std::nullopt);
        // The outer optional records whether the callback ran; the inner one holds what the read
        // returned.
        std::optional<std::optional<QString>> stored;
        // The read goes through the manager's own store, so it runs on the same worker after
        // anything the manager queued there.
        m_manager->credentials().read(id, name, QStringLiteral("ana"), this, [&](std::optional<QString> password) {
            stored = password;
        });
        QTRY_VERIFY_WITH_TIMEOUT(stored.has_value(), waitMs);
        QCOMPARE(*stored, std::optional<QString>(QStringLiteral("secret")));
        VNCCredentialStore::deleteAllNow(id, name);
    }

    // A peer with no stored login reports false, leaves the session idle and is not added to the
    // peer list.
    void storedLoginLookupWithoutLogin()
    {
        RemotePeer peer;
        peer.id = PeerDiscovery::deviceId(QStringLiteral("Nobody"));
        peer.name = QStringLiteral("Nobody");
        std::optional<bool> found;
        m_manager->connectUsingStoredCredentials(peer, [&](bool f) { found = f; });
        QTRY_VERIFY_WITH_TIMEOUT(found.has_value(), waitMs);
        QCOMPARE(*found, false);
        QCOMPARE(m_manager->session().state(), RemoteSessionState::idle());
        QVERIFY(m_manager->peers().isEmpty());
    }

    // The resolver would point to impostor, so any name lookup on a direct peer would show up as a
    // greeting there.
    void aDirectPeerIsConnectedAtItsStoredAddress()
    {
        VncTestServer real;
        // Advertises the peer's name: a lookup by name would find it.
        VncTestServer impostor;
        m_resolveAnswer = ResolveConnect::Resolved{QStringLiteral("127.0.0.1"), impostor.port()};
        m_manager->connectDirect(QStringLiteral("127.0.0.1"), real.port(), QStringLiteral("ana"), QStringLiteral("pw"), false);
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->session().state().kind() == RemoteSessionState::Kind::connected, waitMs);
        m_manager->disconnect();

        // Again through the remembered peer, as the popover and the API connect.
        const QUuid id = PeerDiscovery::deviceId(QStringLiteral("direct:127.0.0.1:%1").arg(real.port()));
        const RemotePeer peer = m_manager->peerStore().peer(id).value();
        m_manager->connect(peer, QStringLiteral("ana"), QStringLiteral("pw"), false);
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->session().state().kind() == RemoteSessionState::Kind::connected, waitMs);
        // Two greetings come from the first connect and the reconnect through the remembered peer,
        // and the empty m_resolved shows that no name was looked up.
        QCOMPARE(real.greetings(), 2);
        QCOMPARE(impostor.greetings(), 0);
        QCOMPARE(m_resolved, QStringList());
    }

    // m_resolveAnswer is unset here, so the name lookup yields nothing and the connection has to
    // use the hostname and port set on the peer.
    void listedPeerFallsBackToItsStoredAddress()
    {
        VncTestServer server;
        RemotePeer peer = PeerDiscovery::peerFor(QStringLiteral("Office"));
        peer.hostname = QStringLiteral("127.0.0.1");
        peer.port = server.port();
        m_manager->connect(peer, QStringLiteral("ana"), QStringLiteral("pw"), false);
        // Remembered at once, with the user name; the session waits for the name.
        QCOMPARE(m_manager->peerStore().peer(peer.id)->lastUsername, std::optional<QString>(QStringLiteral("ana")));
        // The resolve answer arrives later on the event loop, so the session is still idle right
        // after connect.
        QCOMPARE(m_manager->session().state(), RemoteSessionState::idle());
        QCOMPARE(m_resolved, QStringList{QStringLiteral("Office")});
        QTRY_COMPARE_WITH_TIMEOUT(server.greetings(), 1, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->session().state().kind() == RemoteSessionState::Kind::connected, waitMs);
        QCOMPARE(m_manager->session().snapshot()->peerName, QStringLiteral("Office"));
    }

    // The listed connect waits 300 ms on its resolve answer. A direct connect issued meanwhile
    // must win, and the late answer must not reach the listed server.
    void aLaterRequestAbandonsAConnectStillResolving()
    {
        VncTestServer listed;
        VncTestServer direct;
        m_resolveDelayMs = 300;
        m_resolveAnswer = ResolveConnect::Resolved{QStringLiteral("127.0.0.1"), listed.port()};
        m_manager->connect(PeerDiscovery::peerFor(QStringLiteral("Office")), QString(), QString(), false);
        m_manager->connectDirect(QStringLiteral("127.0.0.1"), direct.port(), QString(), QString(), false);
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->session().state().kind() == RemoteSessionState::Kind::connected, waitMs);
        // Waits past the 300 ms resolve delay, so an answer that had not been abandoned would have
        // produced a greeting on listed.
        QTest::qWait(600);
        QCOMPARE(listed.greetings(), 0);
        QCOMPARE(m_manager->session().snapshot()->port, int(direct.port()));

        // A disconnect abandons it too.
        m_manager->connect(PeerDiscovery::peerFor(QStringLiteral("Office")), QString(), QString(), false);
        // Disconnect comes while the resolve is still pending, so its answer must be ignored too.
        m_manager->disconnect();
        QTest::qWait(600);
        QCOMPARE(listed.greetings(), 0);
        QCOMPARE(m_manager->session().state(), RemoteSessionState::idle());
    }

    // A second start while browsing does not start the browser again. Stopping empties the
    // discovered list, and a later start counts again.
    void browsingFeedsTheListUntilStopped()
    {
        m_manager->startBrowsing();
        m_manager->startBrowsing();
        QCOMPARE(m_browserStarts, 1);
        // m_browser was set by the factory when browsing started.
        m_browser->announce(QStringLiteral("Studio"));
        QCOMPARE(m_manager->peers().size(), 1);
        QCOMPARE(m_manager->peers().first().name, QStringLiteral("Studio"));
        m_manager->stopBrowsing();
        QVERIFY(m_manager->peers().isEmpty());
        QVERIFY(!m_manager->isBrowsing());
        m_manager->startBrowsing();
        QCOMPARE(m_browserStarts, 2);
    }

private:
    // m_env is declared before m_keyring; cleanupTestCase resets the keyring first because it was
    // started on a path inside the environment.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestKeyring> m_keyring;
    std::unique_ptr<RemoteSessionManager> m_manager;
    RecordingViewerHost m_host;
    QStringList m_resolved;
    std::optional<ResolveConnect::Resolved> m_resolveAnswer;
    int m_resolveDelayMs = 0;
    int m_browserStarts = 0;
    ScriptedBrowser *m_browser = nullptr;
};

ZORLA_TEST(TestRemoteSessionManager)
#include "tst_RemoteSessionManager.moc"
