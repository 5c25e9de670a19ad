/*
 * Drives the Remote settings pane end to end through RemotePaneFixture: each test opens the pane
 * with makePane, works its widgets, then checks the result in the session manager, the peer store,
 * the stored settings or the credential store. The keyring is started once in initTestCase and
 * serves every test, while the fixture is rebuilt before each test function and each data row, so
 * no peers, settings or session carry over. Connection tests dial a VncTestServer on loopback and
 * wait up to waitMs for asynchronous results; the tests that reach a connected state disconnect
 * before ending. The other tests cover port-text parsing, host checking in the direct form, and
 * how the quality section reads and writes its preferences.
 */
#include "RemotePaneFixture.h"
#include "common/TestMain.h"
#include "platform/AppSettings.h"
#include "platform/UserAccount.h"
#include "remote/PeerStore.h"
#include "remote/RemoteSessionManager.h"
#include "remote/VNCCredentialStore.h"
#include "remote/VNCQualitySettings.h"
#include "remote/VNCSession.h"
#include "remote/VncTestServer.h"
#include "settings/remote/CredentialsDialog.h"
#include "settings/remote/DirectConnectForm.h"
#include "settings/remote/PortText.h"
#include "settings/remote/QualitySection.h"
#include "widgets/SegmentedPicker.h"
#include "widgets/SwitchToggle.h"
#include "widgets/SymbolButton.h"

#include <QComboBox>
#include "settings/remote/RemotePeersSection.h"
#include "settings/remote/RemoteSettingsTab.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>

namespace {

// Upper bound in milliseconds for the QTRY waits that depend on the keyring or a real connection;
// plain QTRY checks keep Qt's shorter default.
constexpr int waitMs = 30000;

// Builds a RemotePeer from a fixed id text; host, port and last user stay unset unless given, and
// the field between port and user is always left empty.
RemotePeer peer(const char *id, const QString &name, std::optional<QString> host = {}, std::optional<quint16> port = {},
                std::optional<QString> user = {})
{
    return RemotePeer{QUuid(QLatin1String(id)), name, host, port, {}, user};
}

// Two distinct fixed ids, so a test can pin two peers and reach each row by id.
const char *const labId = "00000000-0000-4000-8000-0000000000A1";
const char *const studioId = "00000000-0000-4000-8000-0000000000A2";

// Returns the key's address so a data row can carry which preference it concerns; the test
// function compares and dereferences that pointer.
const PreferenceKey *ptr(const PreferenceKey &key)
{
    return &key;
}

} // namespace

// Registers the pointer type with Qt's meta-type system, which QTest::addColumn and QFETCH need
// for the key columns below.
Q_DECLARE_METATYPE(const PreferenceKey *)

// The Remote pane over the shell's real remote manager: the peers file in a
// temporary home, logins in a gnome-keyring on a private session bus.
class TestRemotePane : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Started once for the whole run; if it fails, the reason from why() is reported and Qt skips
    // every test.
    void initTestCase() { QVERIFY2(m_keyring.start(), qPrintable(m_keyring.why())); }
    void cleanupTestCase() { m_keyring.stop(); }
    // A new fixture for every test function and every data row; cleanup destroys it before the
    // next one is made.
    void init() { m_f = std::make_unique<RemotePaneFixture>(); }
    void cleanup() { m_f.reset(); }

    // Showing the pane starts browsing and writes nothing; the sub-tabs switch.
    void frame()
    {
        // Taken before makePane so the checks below show that opening the pane, not building the
        // fixture, starts browsing.
        RemoteSessionManager *manager = m_f->delegate.remoteSessionManager();
        QVERIFY(!manager->isBrowsing());
        m_f->makePane();
        QVERIFY(manager->isBrowsing());
        QCOMPARE(m_f->pane()->currentTab(), RemoteSettingsTab::RemoteTab::connect);
        QStringList labels;
        for (QPushButton *segment : m_f->pane()->tabPicker()->segments())
            labels << segment->text();
        QCOMPARE(labels, (QStringList{"Connect", "Performance", "Diagnostics"}));
        QVERIFY(m_f->pane()->tabPicker()->segments().first()->isChecked());
        QSignalSpy changes(m_f->pane(), &RemoteSettingsTab::tabChanged);
        // Clicking the third segment must switch to diagnostics and emit tabChanged exactly once.
        QTest::mouseClick(m_f->pane()->tabPicker()->segments().at(2), Qt::LeftButton);
        QCOMPARE(m_f->pane()->currentTab(), RemoteSettingsTab::RemoteTab::diagnostics);
        QCOMPARE(changes.size(), 1);
        // Nothing is stored until the user changes a preference.
        QVERIFY(!QFile::exists(m_f->configFile("settings.ini")));
        // Closing the pane leaves browsing on; a second pane starts none anew.
        m_f->closePane();
        QVERIFY(manager->isBrowsing());
        m_f->makePane();
        QVERIFY(manager->isBrowsing());
    }

    // Runs rows() once with a host and port and once with neither.
    void rows_data()
    {
        QTest::addColumn<bool>("addressable");
        QTest::newRow("with an address") << true;
        QTest::newRow("without an address") << false;
    }
    // One row per peer, pin toggles the stored pin, Connect needs an address.
    void rows()
    {
        QFETCH(bool, addressable);
        PeerStore &store = m_f->delegate.remoteSessionManager()->peerStore();
        // The name carries markup so the label check below shows the text is kept exactly as
        // given; only the addressable form gets a host and port.
        const RemotePeer lab = addressable ? peer(labId, QStringLiteral("Lab <b>bold</b>"), QStringLiteral("10.0.0.7"), 5901)
                                           : peer(labId, QStringLiteral("Lab <b>bold</b>"));
        store.pin(lab);
        m_f->makePane();
        RemotePeersSection *section = m_f->pane()->peersSection();
        QWidget *row = section->row(lab.id);
        QVERIFY(row);
        // The empty-state widget must be absent once one peer exists; noPeers checks the opposite
        // case.
        QVERIFY(!m_f->pane()->findChild<QWidget *>(QStringLiteral("remote-no-peers")));
        QStringList texts;
        for (QLabel *label : row->findChildren<QLabel *>())
            texts << label->text();
        QVERIFY2(texts.contains(QStringLiteral("Lab <b>bold</b>")), qPrintable(texts.join('|')));
        // The address label reads host:port and appears only when both were given; without them
        // Connect and hand-off stay disabled.
        QCOMPARE(texts.contains(QStringLiteral("10.0.0.7:5901")), addressable);
        QCOMPARE(button(row, "peer-connect")->isEnabled(), addressable);
        QCOMPARE(button(row, "peer-hand-off")->isEnabled(), addressable);

        auto *pin = row->findChild<SymbolButton *>(QStringLiteral("peer-pin"));
        QCOMPARE(pin->symbol(), QStringLiteral("pin.fill"));
        QCOMPARE(pin->accessibleName(), QStringLiteral("Unpin from Tray"));
        // Unpinning changes the store at once, but the row is rebuilt later, so the next check
        // waits for a different row widget and the pin button is then looked up again in the new
        // row.
        pin->click();
        QVERIFY(!store.pinnedIds().contains(lab.id));
        QTRY_VERIFY(section->row(lab.id) != row);
        pin = section->row(lab.id)->findChild<SymbolButton *>(QStringLiteral("peer-pin"));
        QCOMPARE(pin->symbol(), QStringLiteral("pin"));
        // The favourite stays listed unpinned, and the file says so.
        QVERIFY(!PeerStore(PeerStore::defaultFilePath()).pinnedIds().contains(lab.id));
        QCOMPARE(PeerStore(PeerStore::defaultFilePath()).peers().size(), 1);
    }

    void noPeers()
    {
        m_f->makePane();
        QVERIFY(m_f->pane()->findChild<QWidget *>(QStringLiteral("remote-no-peers")));
    }

    // Whether a login is stored shows as the forget button, asked of the
    // keyring by attributes; forgetting removes every login of the peer.
    void storedLoginAndForget()
    {
        PeerStore &store = m_f->delegate.remoteSessionManager()->peerStore();
        const RemotePeer lab = peer(labId, QStringLiteral("Lab"), QStringLiteral("10.0.0.7"), 5900);
        const RemotePeer studio = peer(studioId, QStringLiteral("Studio"), QStringLiteral("10.0.0.8"), 5900);
        store.pin(lab);
        store.pin(studio);
        // Two accounts for the same peer, so the forget click below must remove both for
        // anyStoredAccountNow to return nothing.
        QVERIFY(VNCCredentialStore::saveNow(lab.id, lab.name, QStringLiteral("ana"), QStringLiteral("pw1")));
        QVERIFY(VNCCredentialStore::saveNow(lab.id, lab.name, QStringLiteral("bo"), QStringLiteral("pw2")));
        m_f->makePane();
        RemotePeersSection *section = m_f->pane()->peersSection();
        // hasStoredLogin answers with an optional; the wait lets the keyring lookup finish, and
        // the studio peer, with nothing saved, must come out as an engaged false.
        QTRY_COMPARE_WITH_TIMEOUT(section->hasStoredLogin(lab.id), std::optional<bool>(true), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(section->hasStoredLogin(studio.id), std::optional<bool>(false), waitMs);
        QTRY_VERIFY(section->row(lab.id)->findChild<SymbolButton *>(QStringLiteral("peer-forget")));
        // The forget button exists only on the row of a peer with a stored login.
        QVERIFY(!section->row(studio.id)->findChild<SymbolButton *>(QStringLiteral("peer-forget")));
        auto *forget = section->row(lab.id)->findChild<SymbolButton *>(QStringLiteral("peer-forget"));
        QCOMPARE(forget->accessibleName(), QStringLiteral("Forget the saved password"));
        forget->click();
        QTRY_COMPARE_WITH_TIMEOUT(section->hasStoredLogin(lab.id), std::optional<bool>(false), waitMs);
        QTRY_VERIFY(!section->row(lab.id)->findChild<SymbolButton *>(QStringLiteral("peer-forget")));
        // Checked in the keyring itself, apart from what the section shows.
        QCOMPARE(VNCCredentialStore::anyStoredAccountNow(lab.id, lab.name), std::nullopt);
    }

    void connectWithoutALogin_data()
    {
        QTest::addColumn<std::optional<QString>>("lastUser");
        QTest::addColumn<QString>("shown");
        // With no last user the sheet proposes the account's short name; a stored name is shown as
        // it is.
        QTest::newRow("no user before") << std::optional<QString>() << UserAccount::shortName();
        QTest::newRow("user before") << std::optional<QString>(QStringLiteral("ana")) << "ana";
        // An engaged but empty last user stays empty rather than being replaced by the short name.
        QTest::newRow("empty user before") << std::optional<QString>(QString()) << "";
    }
    // Connect without a stored login opens the sheet; its Connect hands the
    // typed login to the manager and the password goes.
    void connectWithoutALogin()
    {
        QFETCH(std::optional<QString>, lastUser);
        QFETCH(QString, shown);
        RemoteSessionManager *manager = m_f->delegate.remoteSessionManager();
        // The peer has an address, so Connect is enabled; the test checks only what the sheet
        // hands to the manager, not whether the connection succeeds.
        const RemotePeer lab = peer(labId, QStringLiteral("Lab"), QStringLiteral("127.0.0.1"), 9, lastUser);
        manager->peerStore().pin(lab);
        m_f->makePane();
        button(m_f->pane()->peersSection()->row(lab.id), "peer-connect")->click();
        // The sheet may appear only after an asynchronous step, so the wait allows up to waitMs
        // and checks both the pointer and its visibility.
        QTRY_VERIFY_WITH_TIMEOUT(m_f->pane()->credentialsSheet() && m_f->pane()->credentialsSheet()->isVisible(), waitMs);
        CredentialsDialog *sheet = m_f->pane()->credentialsSheet();
        QVERIFY(!sheet->showsAuthFailure());
        QCOMPARE(sheet->usernameField()->text(), shown);
        QVERIFY(sheet->passwordField()->text().isEmpty());
        QVERIFY(sheet->saveBox()->isChecked());
        QCOMPARE(sheet->windowTitle(), QStringLiteral("Connect to Lab"));

        sheet->usernameField()->setText(QStringLiteral("bo"));
        sheet->passwordField()->setText(QStringLiteral("secret"));
        // Unticking save means the login is used for this connect only.
        sheet->saveBox()->setChecked(false);
        sheet->findChild<QPushButton *>(QStringLiteral("credentials-connect"))->click();
        // Hiding the sheet and clearing the password happen synchronously on the click, before any
        // connection result.
        QVERIFY(!sheet->isVisible());
        QVERIFY(sheet->passwordField()->text().isEmpty());
        QCOMPARE(manager->lastConnectingPeer()->id, lab.id);
        // The typed user name replaces the stored last user even though the login itself was not
        // saved.
        QCOMPARE(manager->peerStore().peer(lab.id)->lastUsername, std::optional<QString>(QStringLiteral("bo")));
        // Not saved: the keyring holds nothing for the peer.
        QCOMPARE(VNCCredentialStore::anyStoredAccountNow(lab.id, lab.name), std::nullopt);
    }

    // The retry loop against a real server: a refused password reopens the
    // sheet with the warning and an empty password; the right one connects.
    // Cancel closes the sheet and connects nothing.
    void refusedLoginReopensTheSheet()
    {
        // A local VNC server that accepts only the given password and counts every attempt.
        VncTestServer server({640, 480});
        server.setPassword(QByteArray("secret"));
        RemoteSessionManager *manager = m_f->delegate.remoteSessionManager();
        const RemotePeer lab = peer(labId, QStringLiteral("Lab"), QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("ana"));
        manager->peerStore().pin(lab);
        m_f->makePane();
        // Opens the sheet directly, without going through the row's Connect button.
        m_f->pane()->askCredentials(lab, false);
        CredentialsDialog *sheet = m_f->pane()->credentialsSheet();
        sheet->passwordField()->setText(QStringLiteral("guess"));
        // Return in the password field submits like the Connect button; the sheet hides at once
        // and reappears only after the server refuses.
        QTest::keyClick(sheet->passwordField(), Qt::Key_Return);
        QVERIFY(!sheet->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(sheet->isVisible(), waitMs);
        QVERIFY(sheet->showsAuthFailure());
        QCOMPARE(sheet->usernameField()->text(), QStringLiteral("ana"));
        QVERIFY(sheet->passwordField()->text().isEmpty());
        // One attempt so far: the refused guess.
        QCOMPARE(server.passwordAttempts(), 1);

        sheet->passwordField()->setText(QStringLiteral("typed"));
        // Escape cancels: the sheet hides and drops the typed password without dialling, which the
        // attempt count of 2 below confirms.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QVERIFY(!sheet->isVisible());
        QVERIFY(sheet->passwordField()->text().isEmpty());

        m_f->pane()->askCredentials(lab, false);
        sheet->passwordField()->setText(QStringLiteral("secret"));
        sheet->findChild<QPushButton *>(QStringLiteral("credentials-connect"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(manager->session().state().kind(), RemoteSessionState::Kind::connected, waitMs);
        // The second attempt is the right password; the cancelled sheet added none.
        QCOMPARE(server.passwordAttempts(), 2);
        QVERIFY(!sheet->isVisible());
        // Saved as asked: the row now shows the forget button.
        QTRY_COMPARE_WITH_TIMEOUT(m_f->pane()->peersSection()->hasStoredLogin(lab.id), std::optional<bool>(true), waitMs);
        // Leaves no live session behind when the server goes out of scope.
        manager->disconnect();
    }

    void portText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        // PortText::parse falls back to 5900 for any text that is not a plain number from 0 to
        // 65535; "" and "65536" give 5900, while "65535" gives 65535.
        QTest::newRow("empty") << "" << 5900;
        QTest::newRow("plain") << "5901" << 5901;
        // A leading plus is accepted, so the direct form can take "+N".
        QTest::newRow("plus sign") << "+5901" << 5901;
        // "-0" parses to 0, yet "-5" falls back, because a minus sign is accepted only while the
        // value stays in range.
        QTest::newRow("minus zero") << "-0" << 0;
        QTest::newRow("negative") << "-5" << 5900;
        QTest::newRow("above the range") << "65536" << 5900;
        QTest::newRow("highest") << "65535" << 65535;
        // Leading zeros are dropped, and a number far too long for any integer type still falls
        // back rather than wrapping.
        QTest::newRow("leading zeros") << "0005901" << 5901;
        QTest::newRow("very long") << "99999999999999999999" << 5900;
        // Blanks are not trimmed on either side, so " 5901" and "5901 " both fall back.
        QTest::newRow("leading blank") << " 5901" << 5900;
        QTest::newRow("trailing blank") << "5901 " << 5900;
        QTest::newRow("letters") << "59o1" << 5900;
        // Only ASCII digits count: the same number in non-ASCII digits falls back, as do a letter
        // in place of a zero and a sign with no digits.
        QTest::newRow("other digits") << QString::fromUtf8("٥٩٠١") << 5900;
        QTest::newRow("sign alone") << "+" << 5900;
    }
    void portText()
    {
        QFETCH(QString, text);
        // The result is converted to int to match the int column that QTEST compares against.
        QTEST(int(PortText::parse(text)), "port");
    }

    // The direct form connects to a real server with the trimmed host, keeps
    // the login when asked, clears the password and lists the peer.
    void directConnect()
    {
        VncTestServer server({800, 600});
        server.setPassword(QByteArray("secret"));
        RemoteSessionManager *manager = m_f->delegate.remoteSessionManager();
        m_f->makePane();
        DirectConnectForm *form = m_f->pane()->directForm();
        // Connect and hand-off need a host with something other than blanks; an empty or all-blank
        // host keeps both disabled.
        QVERIFY(!form->connectButton()->isEnabled());
        form->hostField()->setText(QStringLiteral("   "));
        QVERIFY(!form->connectButton()->isEnabled());
        QVERIFY(!form->handOffButton()->isEnabled());
        form->hostField()->setText(QStringLiteral("  127.0.0.1 "));
        // The port is written with a plus sign, which PortText accepts, so the form must parse it
        // the same way.
        form->portField()->setText(QStringLiteral("+%1").arg(server.port()));
        form->userField()->setText(QStringLiteral("ana"));
        form->passwordField()->setText(QStringLiteral("secret"));
        QVERIFY(form->connectButton()->isEnabled());
        // Return in the password field submits; the password is cleared at once while the host
        // field keeps its blanks.
        QTest::keyClick(form->passwordField(), Qt::Key_Return);
        QVERIFY(form->passwordField()->text().isEmpty());
        QCOMPARE(form->hostField()->text(), QStringLiteral("  127.0.0.1 "));
        QTRY_COMPARE_WITH_TIMEOUT(manager->session().state().kind(), RemoteSessionState::Kind::connected, waitMs);
        // The session receives the host trimmed, while the field still shows it padded.
        QCOMPARE(manager->session().currentHost(), QStringLiteral("127.0.0.1"));
        // A peer added from the direct form is listed under host:port; the loop keeps the last
        // peer with that name.
        const QString name = QStringLiteral("127.0.0.1:%1").arg(server.port());
        std::optional<RemotePeer> listed;
        for (const RemotePeer &p : manager->peers()) {
            if (p.name == name)
                listed = p;
        }
        QVERIFY(listed);
        QTRY_VERIFY_WITH_TIMEOUT(m_f->pane()->peersSection()->row(listed->id), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_f->pane()->peersSection()->hasStoredLogin(listed->id), std::optional<bool>(true), waitMs);
        // The form's save choice was never touched, yet the login is in the keyring with the typed
        // password.
        QCOMPARE(VNCCredentialStore::anyStoredAccountNow(listed->id, listed->name)->password, QStringLiteral("secret"));
        manager->disconnect();
    }

    // A Connect to an address that refuses says so under the form and on
    // the focused control, once, and a new Connect takes it away.
    void directConnectRefusedIsShownAndTold()
    {
        // Listening on a free loopback port and closing the listener at the end of the block
        // leaves a port that refuses connections.
        quint16 closed = 0;
        {
            QTcpServer listener;
            QVERIFY(listener.listen(QHostAddress::LocalHost));
            closed = listener.serverPort();
        }
        RemoteSessionManager *manager = m_f->delegate.remoteSessionManager();
        m_f->makePane();
        DirectConnectForm *form = m_f->pane()->directForm();
        form->hostField()->setText(QStringLiteral("127.0.0.1"));
        form->portField()->setText(QString::number(closed));
        // The pane must be the active window for the button to take the focus, so that the key
        // press goes to that focused control.
        m_f->pane()->activateWindow();
        form->connectButton()->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(m_f->pane()));
        QTRY_VERIFY(form->connectButton()->hasFocus());
        // Space on the focused button triggers Connect as a keyboard user would.
        QTest::keyClick(form->connectButton(), Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(manager->session().state().kind(), RemoteSessionState::Kind::error, waitMs);
        const QString failed = manager->session().state().text();
        QVERIFY2(failed.startsWith(QStringLiteral("The connection failed: ")), qPrintable(failed));
        // The form's error and the button's accessible description both carry the session's error
        // text word for word.
        QTRY_COMPARE(form->error(), failed);
        QCOMPARE(form->connectButton()->accessibleDescription(), failed);
        // Editing the address clears it.
        form->hostField()->setText(QStringLiteral("127.0.0.2"));
        QVERIFY(form->error().isEmpty());
    }

    void directHostIsChecked_data()
    {
        QTest::addColumn<QString>("host");
        // Each row is text that no host name or address can be: a leading dash, a blank inside, a
        // semicolon, and a command substitution after an IPv6 scope mark.
        QTest::newRow("an ssh option") << "-oProxyCommand=sh";
        QTest::newRow("a blank inside") << "build host";
        QTest::newRow("shell text") << "host;touch x";
        QTest::newRow("shell text as IPv6 scope") << "fe80::1%$(id)";
    }
    // A host that is no host is shown as an error and never dialled.
    void directHostIsChecked()
    {
        QFETCH(QString, host);
        RemoteSessionManager *manager = m_f->delegate.remoteSessionManager();
        m_f->makePane();
        DirectConnectForm *form = m_f->pane()->directForm();
        form->hostField()->setText(host);
        // The check runs synchronously on the click, before anything is dialled.
        form->connectButton()->click();
        QVERIFY2(form->error().startsWith(QStringLiteral("Not a valid host name or address: the host")), qPrintable(form->error()));
        QCOMPARE(manager->lastConnectingPeer(), std::nullopt);
        QCOMPARE(manager->session().state(), RemoteSessionState::idle());
        // Hand-off is refused the same way and must not add the host as a peer.
        form->handOffButton()->click();
        QCOMPARE(manager->peers().size(), 0);
        // Editing the host clears the error.
        form->hostField()->setText(QStringLiteral("host.example"));
        QVERIFY(form->error().isEmpty());
    }

    // Untouched, the quality settings show the defaults and store nothing.
    void qualityDefaults()
    {
        m_f->makePane();
        QualitySection *q = m_f->pane()->qualitySection();
        // Defaults: encoding "fast", colour depth 24 and input mode 1.
        QCOMPARE(q->encodingMenu()->currentData().toString(), QStringLiteral("fast"));
        QCOMPARE(q->colorDepthMenu()->currentData().toInt(), 24);
        QCOMPARE(q->inputModeMenu()->currentData().toInt(), 1);
        // Exactly four switches; later tests address them by index.
        QCOMPARE(q->switches().size(), 4);
        for (SwitchToggle *toggle : q->switches())
            QVERIFY(toggle->isChecked());
        QCOMPARE(q->encodingHint(), QStringLiteral("ZRLE first: quick on most networks."));
        QVERIFY(!QFile::exists(m_f->configFile("settings.ini")));
    }

    void qualityChoicesAreStored_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<int>("index");
        QTest::addColumn<const PreferenceKey *>("key");
        QTest::addColumn<QString>("stored");
        // Each row picks an index in one menu and gives the text the key must then hold; index 0
        // of the colour depth menu stores "16" and index 1 stores "24", so an index and its stored
        // value differ.
        QTest::newRow("raw encoding") << "quality-encoding" << 2 << ptr(Preferences::vncEncodingProfile) << "raw";
        QTest::newRow("medium depth") << "quality-color-depth" << 0 << ptr(Preferences::vncColorDepth) << "16";
        QTest::newRow("high depth") << "quality-color-depth" << 1 << ptr(Preferences::vncColorDepth) << "24";
        QTest::newRow("view only") << "quality-input-mode" << 0 << ptr(Preferences::vncInputMode) << "0";
        QTest::newRow("all keys") << "quality-input-mode" << 3 << ptr(Preferences::vncInputMode) << "3";
    }
    void qualityChoicesAreStored()
    {
        QFETCH(QString, menu);
        QFETCH(int, index);
        QFETCH(const PreferenceKey *, key);
        m_f->makePane();
        auto *box = m_f->pane()->findChild<QComboBox *>(menu);
        box->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the
        // test emits it to reach the pane's store handler.
        Q_EMIT box->activated(index);
        // Read back through AppSettings; an absent key becomes an empty text and fails the
        // comparison.
        QTEST(AppSettings::text(*key).value_or(QString()), "stored");
        if (*key == Preferences::vncEncodingProfile)
            QCOMPARE(m_f->pane()->qualitySection()->encodingHint(), QStringLiteral("Uncompressed pictures: only for a fast local network."));
        // The session reads what was stored.
        const VNCQualitySettings loaded = VNCQualitySettings::load();
        // VNCQualitySettings::load must turn the stored depth into the value that the chosen menu
        // item carries.
        if (*key == Preferences::vncColorDepth)
            QCOMPARE(int(loaded.colorDepth), box->itemData(index).toInt());
    }

    // Whatever is written in settings.ini by hand, the pane shows what a
    // session started now would use.
    void qualityShownAsASessionReadsIt_data()
    {
        QTest::addColumn<const PreferenceKey *>("key");
        QTest::addColumn<QString>("text");
        // Texts a person might write for the scaling switch, including padded, upper-case and
        // out-of-range ones.
        for (const char *text : {"on", "off", "yes", "no", "1", "0", "2", "-1", "TRUE", " false ", "enabled"})
            QTest::addRow("scaling %s", text) << ptr(Preferences::vncScalingEnabled) << QString::fromLatin1(text);
        // Depth texts with padding, a decimal point, hex, an unsupported number and a word.
        for (const char *text : {"16", " 16", "16.0", "0x10", "99", "medium"})
            QTest::addRow("depth %s", text) << ptr(Preferences::vncColorDepth) << QString::fromLatin1(text);
        for (const char *text : {"0", "3", "2.0", "7", "-1"})
            QTest::addRow("input %s", text) << ptr(Preferences::vncInputMode) << QString::fromLatin1(text);
    }
    void qualityShownAsASessionReadsIt()
    {
        QFETCH(const PreferenceKey *, key);
        QFETCH(QString, text);
        AppSettings::setText(*key, text);
        // Read back after writing, so the final check compares against whatever text AppSettings
        // returns for the key.
        const std::optional<QString> stored = AppSettings::text(*key);
        m_f->makePane();
        QualitySection *q = m_f->pane()->qualitySection();
        const VNCQualitySettings session = VNCQualitySettings::load();
        QCOMPARE(q->switches().at(0)->isChecked(), session.isScalingEnabled);
        // The switch must also match AppSettings::value, so the pane, the session settings and the
        // generic reader agree on every text.
        QCOMPARE(q->switches().at(0)->isChecked(), AppSettings::value(Preferences::vncScalingEnabled));
        QCOMPARE(q->colorDepthMenu()->currentData().toInt(), int(session.colorDepth));
        QCOMPARE(q->inputModeMenu()->currentData().toInt(), int(session.inputMode));
        // Showing writes nothing.
        QCOMPARE(AppSettings::text(*key), stored);
    }

    // A switch turned off stores false; restore writes the recommended
    // values whatever was stored, and the menus follow.
    void qualitySwitchesAndRestore()
    {
        // Values that no menu offers, written before the pane exists.
        AppSettings::setValue(Preferences::vncEncodingProfile, QStringLiteral("bogus"));
        AppSettings::setValue(Preferences::vncColorDepth, 99);
        AppSettings::setValue(Preferences::vncInputMode, 7);
        m_f->makePane();
        QualitySection *q = m_f->pane()->qualitySection();
        // Unusable values show what a session would use.
        QCOMPARE(q->encodingMenu()->currentData().toString(), QStringLiteral("fast"));
        QCOMPARE(q->colorDepthMenu()->currentData().toInt(), 24);
        QCOMPARE(q->inputModeMenu()->currentData().toInt(), 1);
        QCOMPARE(q->encodingHint(), QStringLiteral("ZRLE first: quick on most networks."));
        // Showing does not replace what is stored.
        QCOMPARE(AppSettings::text(Preferences::vncColorDepth).value_or(QString()), QStringLiteral("99"));
        // The third switch is the clipboard one: turning it off stores "false", and load then
        // reads it as off.
        q->switches().at(2)->click();
        QCOMPARE(AppSettings::text(Preferences::vncClipboardEnabled).value_or(QString()), QStringLiteral("false"));
        QVERIFY(!VNCQualitySettings::load().isClipboardRedirectionEnabled);
        q->restoreButton()->click();
        // The seven keys, in the order VNCQualitySettings::keys() gives them, must hold these
        // texts; the restored depth is 16, unlike the 24 shown for an unusable stored depth.
        const QStringList expected{"fast", "16", "1", "true", "true", "true", "true"};
        QStringList stored;
        for (const PreferenceKey &key : VNCQualitySettings::keys())
            stored << AppSettings::text(key).value_or(QString());
        QCOMPARE(stored, expected);
        QCOMPARE(q->colorDepthMenu()->currentData().toInt(), 16);
        QCOMPARE(q->encodingMenu()->currentData().toString(), QStringLiteral("fast"));
        QVERIFY(q->switches().at(2)->isChecked());
    }

private:
    // Finds a push button in a row by its object name.
    static QPushButton *button(QWidget *row, const char *name)
    {
        return row->findChild<QPushButton *>(QLatin1String(name));
    }
    // Shared by every test; started and stopped only once.
    PaneKeyring m_keyring;
    std::unique_ptr<RemotePaneFixture> m_f;
};

ZORLA_TEST(TestRemotePane)
#include "tst_RemotePane.moc"
