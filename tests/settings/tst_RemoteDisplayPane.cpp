#include "RemotePaneFixture.h"
#include "common/FdCapture.h"
#include "common/SshTestServer.h"
#include "common/TestMain.h"
#include "l10n/TextLookup.h"
#include "platform/AppSettings.h"
#include "platform/UserAccount.h"
#include "remote/ManagerParts.h"
#include "remote/RemoteDisplayScripts.h"
#include "settings/SettingsLabel.h"
#include "settings/remote/OptimizeSection.h"
#include "settings/remote/OptimizeTarget.h"
#include "settings/remote/RemoteSettingsTab.h"
#include "settings/remote/SshSetupHelp.h"
#include "widgets/SegmentedPicker.h"
#include "widgets/SymbolPushButton.h"

#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>

namespace {

constexpr int waitMs = 60000;
using State = SshKeyCheck::State;

const char *const labId = "00000000-0000-4000-8000-0000000000C1";
const char *const studioId = "00000000-0000-4000-8000-0000000000C2";

RemotePeer peer(const char *id, const QString &name, std::optional<QString> host = {}, std::optional<quint16> port = {})
{
    return RemotePeer{QUuid(QLatin1String(id)), name, host, port, {}, {}};
}

// Pressed as a screen reader would, through the accessible press action.
void press(QWidget *button)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
    QVERIFY(accessible && accessible->actionInterface());
    QVERIFY(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

void type(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

} // namespace

// The Remote pane's display optimisation against a real sshd whose
// ForceCommand records what arrives. ssh is reached through small wrapper
// scripts that can hold a login until the test lets it go, or answer as a
// refused key or a failing command would. Peer names are looked up by a
// resolver the test answers.
class TestRemoteDisplayPane : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_keyring.makeHome();
        m_ssh = std::make_unique<SshTestServer>(SshTestServer::Commands::record);
        ZORLA_REQUIRE_SSHD(*m_ssh);
        if (!m_keyring.start())
            QFAIL(qPrintable(m_keyring.why()));
        writeWrapper();
    }
    void cleanupTestCase()
    {
        m_keyring.stop();
        m_ssh.reset();
    }
    void init()
    {
        m_f = std::make_unique<RemotePaneFixture>();
        m_ssh->clear();
        // The display scripts are for macOS: the remote says it is one.
        m_ssh->setSystemName("Darwin");
        QDir(m_control.path()).removeRecursively();
        QDir().mkpath(m_control.path() + QStringLiteral("/pids"));
        setMode("ok");
        m_answers.clear();
        m_resolved.clear();
        m_pending.clear();
        m_deferResolution = false;
        const auto resolve = [this](const QString &name, QObject *context, ResolveConnect::ResolveHandler done) {
            m_resolved.append(name);
            const std::optional<ResolveConnect::Resolved> answer = m_answers.count(name) ? m_answers.at(name) : std::nullopt;
            if (m_deferResolution) {
                m_pending.push_back({name, [context = QPointer<QObject>(context), done, answer] {
                    if (context)
                        done(answer);
                }});
                return;
            }
            QTimer::singleShot(0, context, [done, answer] { done(answer); });
        };
        m_manager = std::make_unique<RemoteSessionManager>(managerParts(resolve));
    }
    void cleanup()
    {
        m_f->closePane();
        m_manager.reset();
        m_f.reset();
    }

    // A fresh section: the typed-host entry, no host, this account's user,
    // the recommended target, the setup help with placeholders, Apply off;
    // nothing stored and nothing dialled.
    void freshSection()
    {
        makePane();
        m_f->pane()->setTab(RemoteSettingsTab::RemoteTab::performance);
        OptimizeSection *o = section();
        QVERIFY(!o->selectedPeer());
        QCOMPARE(o->hostPicker()->currentText(), localized(QStringLiteral("remote.diagnose.target.direct")));
        QVERIFY(o->hostField()->isVisibleTo(m_f->pane()));
        QCOMPARE(o->hostField()->text(), QString());
        QCOMPARE(o->userField()->text(), UserAccount::shortName());
        QCOMPARE(o->targetPicker()->currentText(), QStringLiteral("1920×1200 — recommended"));
        QCOMPARE(o->targetPicker()->count(), 7);
        QCOMPARE(o->keyState(), State::unknown);
        QCOMPARE(o->setupHelp()->commandText(), QStringLiteral("ssh-copy-id %1@<host>").arg(UserAccount::shortName()));
        QVERIFY(o->setupHelp()->showsExampleHint());
        QVERIFY(o->setupHelp()->isVisibleTo(m_f->pane()));
        QVERIFY(!o->verifiedRow()->isVisibleTo(m_f->pane()));
        QVERIFY(!o->applyButton()->isEnabled());
        QVERIFY(!o->statusRow()->isVisibleTo(m_f->pane()));
        QVERIFY(!o->errorBox()->isVisibleTo(m_f->pane()));
        QVERIFY(!AppSettings::contains(Preferences::vncOptimizeTarget));
        QCOMPARE(ranCount(), 0);
        // Picking a target stores its raw value.
        o->targetPicker()->setFocus();
        QTest::keyClick(o->targetPicker(), Qt::Key_Home);
        QCOMPARE(AppSettings::value(Preferences::vncOptimizeTarget), QStringLiteral("native"));
    }

    // What the fields hold decides the copied line, the errors, Apply and
    // whether ssh is run at all: values the ssh checks refuse never reach it.
    void checkedValues_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("hostProblem");
        QTest::addColumn<bool>("userProblem");
        QTest::addColumn<bool>("dialled");
        QTest::newRow("both") << " studio.local\t" << " ana " << "ssh-copy-id ana@studio.local" << false << false << true;
        QTest::newRow("blank host") << "   " << "ana" << "ssh-copy-id ana@<host>" << false << false << false;
        QTest::newRow("empty user") << "studio.local" << "" << "ssh-copy-id <user>@studio.local" << false << false << false;
        QTest::newRow("host as an option") << "-oProxyCommand=touch x" << "ana" << "ssh-copy-id ana@<host>" << true << false << false;
        QTest::newRow("host with shell text") << "studio.local;id" << "ana" << "ssh-copy-id ana@<host>" << true << false << false;
        QTest::newRow("host with a blank") << "stu dio" << "ana" << "ssh-copy-id ana@<host>" << true << false << false;
        QTest::newRow("user as an option") << "studio.local" << "-oProxyCommand=x" << "ssh-copy-id <user>@studio.local" << false << true << false;
        QTest::newRow("user with a blank") << "studio.local" << "ana maria" << "ssh-copy-id <user>@studio.local" << false << true << false;
        QTest::newRow("user with a quote") << "studio.local" << "ana'x" << "ssh-copy-id <user>@studio.local" << false << true << false;
        QTest::newRow("international name") << "büro.local" << "ana" << "ssh-copy-id 'ana@büro.local'" << false << false << true;
        QTest::newRow("IPv6 with zone") << "fe80::1%lo" << "ana" << "ssh-copy-id ana@fe80::1%lo" << false << false << true;
    }
    void checkedValues()
    {
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, command);
        QFETCH(bool, hostProblem);
        QFETCH(bool, userProblem);
        QFETCH(bool, dialled);
        setMode("refuse");
        makePane();
        m_f->pane()->setTab(RemoteSettingsTab::RemoteTab::performance);
        OptimizeSection *o = section();
        // Pasted: a check runs only for whole values.
        o->userField()->setText(user);
        o->hostField()->setText(host);
        QCOMPARE(o->setupHelp()->commandText(), command);
        QCOMPARE(o->setupHelp()->showsExampleHint(), command.contains(QLatin1Char('<')));
        QCOMPARE(o->hostProblem()->isVisibleTo(m_f->pane()), hostProblem);
        QCOMPARE(o->userProblem()->isVisibleTo(m_f->pane()), userProblem);
        if (hostProblem)
            QVERIFY(o->hostProblem()->text().startsWith(QStringLiteral("Not a valid host name or address")));
        if (userProblem)
            QCOMPARE(o->userProblem()->text(), localized(QStringLiteral("remote.optimize.invalidUser"), {user.trimmed()}));
        QCOMPARE(o->applyButton()->isEnabled(), dialled);
        if (dialled) {
            QTRY_COMPARE_WITH_TIMEOUT(o->keyState(), State::missing, waitMs);
            QVERIFY(ranCount() > 0);
        } else {
            QCOMPARE(o->keyState(), State::unknown);
            QCOMPARE(ranCount(), 0);
            // Apply does nothing either.
            o->applyOptimization();
            QVERIFY(!o->isBusy());
            QCOMPARE(ranCount(), 0);
        }
        // The copy button copies exactly the line shown.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        press(o->setupHelp()->copyButton());
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), command);
    }

    // The check runs when the Performance tab is entered and after each
    // edit; a verified key is not checked again, a missing one is.
    void keyCheckOnEnteringTheTab()
    {
        setMode("refuse");
        makePane();
        OptimizeSection *o = section();
        m_f->pane()->setTab(RemoteSettingsTab::RemoteTab::performance);
        type(o->hostField(), QStringLiteral("127.0.0.1"));
        QTRY_COMPARE_WITH_TIMEOUT(o->keyState(), State::missing, waitMs);
        // Typed without a pause: only the whole name is dialled, never the
        // half-typed ones on the way ("1", "12", "127.0"), whose keys ssh
        // would otherwise record as known hosts.
        QCOMPARE(ranCount(), 1);
        QVERIFY(o->setupHelp()->isVisibleTo(m_f->pane()));
        QCOMPARE(o->setupHelp()->commandText(), QStringLiteral("ssh-copy-id %1@127.0.0.1").arg(m_ssh->user()));
        QVERIFY(!o->setupHelp()->showsExampleHint());

        // The user installs the key meanwhile; coming back checks again.
        QTest::mouseClick(m_f->pane()->tabPicker()->segments().at(0), Qt::LeftButton);
        setMode("ok");
        QTest::mouseClick(m_f->pane()->tabPicker()->segments().at(1), Qt::LeftButton);
        QCOMPARE(o->keyState(), State::checking);
        QTRY_COMPARE_WITH_TIMEOUT(o->keyState(), State::verified, waitMs);
        QVERIFY(o->verifiedRow()->isVisibleTo(m_f->pane()));
        QVERIFY(!o->setupHelp()->isVisibleTo(m_f->pane()));
        QCOMPARE(m_ssh->commands(), QStringList{QStringLiteral("bash -c 'uname -s'")});

        // Verified: entering again starts nothing (a check would show
        // checking at once); an edit of the user does.
        QTest::mouseClick(m_f->pane()->tabPicker()->segments().at(2), Qt::LeftButton);
        QTest::mouseClick(m_f->pane()->tabPicker()->segments().at(1), Qt::LeftButton);
        QCOMPARE(o->keyState(), State::verified);
        QTest::keyClick(o->userField(), Qt::Key_X);
        QVERIFY(o->setupHelp()->isVisibleTo(m_f->pane()));
        QTRY_COMPARE_WITH_TIMEOUT(o->keyState(), State::missing, waitMs);
    }

    // The key check learns the remote's system: on one that is not macOS
    // (this machine's own sshd) the section says so and Apply stays off.
    void aRemoteThatIsNotMacOS()
    {
        m_ssh->setSystemName({});
        makePane();
        OptimizeSection *o = section();
        m_f->pane()->setTab(RemoteSettingsTab::RemoteTab::performance);
        type(o->hostField(), QStringLiteral("127.0.0.1"));
        QVERIFY(o->applyButton()->isEnabled());
        QVERIFY(!o->unsupportedRow()->isVisibleTo(m_f->pane()));
        QTRY_COMPARE_WITH_TIMEOUT(o->keyState(), State::verified, waitMs);
        QVERIFY(o->verifiedRow()->isVisibleTo(m_f->pane()));
        QVERIFY(o->unsupportedRow()->isVisibleTo(m_f->pane()));
        QCOMPARE(o->unsupportedLabel()->text(), localized(QStringLiteral("remote.optimize.notMacOS"), {QStringLiteral("Linux")}));
        QVERIFY(!o->applyButton()->isEnabled());
        o->applyOptimization();
        QVERIFY(!o->isBusy());
        QCOMPARE(m_ssh->commands(), QStringList{QStringLiteral("bash -c 'uname -s'")});

        // Another computer may be a Mac: the note goes with the edit.
        m_ssh->setSystemName("Darwin");
        QTest::keyClick(o->userField(), Qt::Key_X);
        QVERIFY(!o->unsupportedRow()->isVisibleTo(m_f->pane()));
        QTest::keyClick(o->userField(), Qt::Key_Backspace);
        QTRY_COMPARE_WITH_TIMEOUT(o->keyState(), State::verified, waitMs);
        QVERIFY(!o->unsupportedRow()->isVisibleTo(m_f->pane()));
        QVERIFY(o->applyButton()->isEnabled());
    }

    // A check still running when the fields change is ended with its ssh
    // and tells nothing about them: the key of the old user works, the new
    // user's does not.
    void aLateCheckIsDropped()
    {
        setMode("ok");
        holdUser(m_ssh->user());
        makePane();
        OptimizeSection *o = section();
        m_f->pane()->setTab(RemoteSettingsTab::RemoteTab::performance);
        o->hostField()->setText(QStringLiteral("127.0.0.1"));
        QTRY_VERIFY_WITH_TIMEOUT(heldCount() == 1, waitMs);
        QCOMPARE(o->keyState(), State::checking);
        const QString held = QDir(m_control.path()).entryList({QStringLiteral("holding-*")}, QDir::Files).constFirst().mid(8);
        type(o->userField(), QStringLiteral("nobody-zv"));
        QTRY_VERIFY_WITH_TIMEOUT(gone({held}), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(o->keyState(), State::missing, waitMs);

        const QStringList running = pids();
        release();
        QTRY_VERIFY_WITH_TIMEOUT(gone(running), waitMs);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // The ended check never reached the host.
        QCOMPARE(m_ssh->commands(), QStringList());
        QCOMPARE(o->keyState(), State::missing);
        QVERIFY(o->setupHelp()->isVisibleTo(m_f->pane()));
    }

    // A check or an Apply still running when the pane goes is ended with it
    // and answers into nothing.
    void thePaneGoesFirst_data()
    {
        QTest::addColumn<bool>("apply");
        QTest::newRow("key check") << false;
        QTest::newRow("apply") << true;
    }
    void thePaneGoesFirst()
    {
        QFETCH(bool, apply);
        holdUser(m_ssh->user());
        makePane();
        OptimizeSection *o = section();
        m_f->pane()->setTab(RemoteSettingsTab::RemoteTab::performance);
        o->hostField()->setText(QStringLiteral("127.0.0.1"));
        if (apply)
            press(o->applyButton());
        QTRY_VERIFY_WITH_TIMEOUT(heldCount() == (apply ? 2 : 1), waitMs);
        QCOMPARE(o->isBusy(), apply);
        const QStringList running = pids();
        m_f->closePane();
        QTRY_VERIFY_WITH_TIMEOUT(gone(running), waitMs);
        QCoreApplication::processEvents();
        release();
        QVERIFY(m_ssh->commands().isEmpty());
    }

    // Apply sends the script of the stored target (the recommended width for
    // a text that names none) and shows the trimmed answer; busy meanwhile.
    void apply_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("width"); // 0: native
        QTest::newRow("absent") << QString() << 1920;
        QTest::newRow("native") << "native" << 0;
        QTest::newRow("narrowest") << "w1280" << 1280;
        QTest::newRow("widest") << "w2560" << 2560;
        QTest::newRow("names no target") << "w9999" << 1920;
    }
    void apply()
    {
        QFETCH(QString, stored);
        QFETCH(int, width);
        if (!stored.isEmpty())
            AppSettings::setValue(Preferences::vncOptimizeTarget, stored);
        const QByteArray reply = width ? "res=1680x1050 framebuffer=1680x1050 wallpaper=false\n\n" : "restored=2560x1600 framebuffer=5120x3200\r\n";
        m_ssh->setSwiftReply(reply);
        makePane();
        OptimizeSection *o = section();
        m_f->pane()->setTab(RemoteSettingsTab::RemoteTab::performance);
        QCOMPARE(o->targetPicker()->currentIndex() == -1, stored == QLatin1String("w9999"));
        type(o->hostField(), QStringLiteral("127.0.0.1"));
        QTRY_COMPARE_WITH_TIMEOUT(o->keyState(), State::verified, waitMs);
        m_ssh->clear();
        m_ssh->setSwiftReply(reply);
        const Started started = applyAndWait(o);
        QVERIFY(!started.enabled);
        QCOMPARE(started.symbol, QStringLiteral("ellipsis.circle"));
        QVERIFY2(!o->error(), qPrintable(o->error().value_or(QString())));
        const QStringList commands = m_ssh->commands();
        QVERIFY(!commands.isEmpty());
        QCOMPARE(commands.last(), QStringLiteral("/usr/bin/swift -"));
        QCOMPARE(m_ssh->input(int(commands.size()) - 1),
                 (width ? RemoteDisplayScripts::displayMode(width) : RemoteDisplayScripts::nativeMode()).toUtf8());
        const QString expected = localized(width ? QStringLiteral("remote.optimize.optimized") : QStringLiteral("remote.optimize.restored"),
                                           {QString::fromUtf8(reply).trimmed()});
        QCOMPARE(o->status().value_or(QString()), expected);
        QCOMPARE(o->statusLabel()->text(), expected);
        QVERIFY(o->statusRow()->isVisibleTo(m_f->pane()));
        QVERIFY(o->applyButton()->isEnabled());
        QCOMPARE(o->applyButton()->symbol(), QStringLiteral("arrow.down.left.and.arrow.up.right.square"));
        // The stored text is left as it was.
        QCOMPARE(AppSettings::contains(Preferences::vncOptimizeTarget), !stored.isEmpty());
    }

    // A failure shows ssh's words as plain text in the error box and clears
    // the last success; the next Apply clears the error as it starts.
    void applyFailures()
    {
        m_ssh->setSwiftReply("res=1920x1200 framebuffer=1920x1200 wallpaper=true\n");
        makePane();
        OptimizeSection *o = section();
        m_f->pane()->setTab(RemoteSettingsTab::RemoteTab::performance);
        type(o->hostField(), QStringLiteral("127.0.0.1"));
        applyAndWait(o);
        QVERIFY(o->status().has_value());

        setMode("refuse");
        const Started refused = applyAndWait(o);
        QVERIFY(!refused.statusShown);
        QVERIFY(!o->status());
        QVERIFY(!o->statusRow()->isVisibleTo(m_f->pane()));
        QCOMPARE(o->error().value_or(QString()), localized(QStringLiteral("remote.optimize.noKeyAuth")));
        QVERIFY(o->errorBox()->isVisibleTo(m_f->pane()));

        setMode("fail");
        const Started failed = applyAndWait(o);
        QVERIFY(!failed.errorShown);
        const QString said = QStringLiteral("<b>no</b> display &amp; <img src=x>");
        QCOMPARE(o->error().value_or(QString()), localized(QStringLiteral("remote.optimize.sshFailed"), {QStringLiteral("3"), said + QLatin1Char('\n')}));
        QCOMPARE(o->errorLabel()->text(), o->error()->trimmed());
        QCOMPARE(o->errorLabel()->textFormat(), Qt::PlainText);
        QVERIFY(!o->status());
        // Host and user stay as they were.
        QCOMPARE(o->trimmedHost(), QStringLiteral("127.0.0.1"));
        QCOMPARE(o->trimmedUser(), m_ssh->user());
    }

    // A listed peer is reached at the address its name resolves to; one
    // that does not resolve at its stored host name when it has one; a peer
    // of a direct connection at its stored address without a look-up.
    void peerHost_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("resolves");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("lookedUp");
        QTest::addColumn<QString>("logged");
        QTest::newRow("resolves") << "Lab" << true << true << "127.0.0.1" << true << "Lab resolved to 127.0.0.1";
        QTest::newRow("stored address") << "Lab" << true << false << "localhost" << true
                                        << "returned nil — using the stored address localhost (port 5900)";
        QTest::newRow("nothing to use") << "Lab" << false << false << "" << true << "Lab has no stored address";
        QTest::newRow("direct peer") << "localhost:5900" << true << true << "localhost" << false
                                     << "direct peer, using its stored address localhost (port 5900)";
    }
    void peerHost()
    {
        QFETCH(QString, name);
        QFETCH(bool, stored);
        QFETCH(bool, resolves);
        QFETCH(QString, host);
        QFETCH(bool, lookedUp);
        QFETCH(QString, logged);
        FdCapture log(STDERR_FILENO);
        RemotePeer p = stored ? peer(labId, name, QStringLiteral("localhost"), 5900) : peer(labId, name);
        if (name.contains(QLatin1Char(':'))) // the record a direct connection makes
            p.id = PeerDiscovery::deviceId(QStringLiteral("direct:") + name);
        if (resolves)
            m_answers[name] = ResolveConnect::Resolved{QStringLiteral("127.0.0.1"), 5900};
        m_manager->peerStore().pin(p);
        makePane();
        OptimizeSection *o = section();
        QTest::mouseClick(m_f->pane()->tabPicker()->segments().at(1), Qt::LeftButton);
        // Only a peer with an address is picked by itself; the other by keyboard.
        QCOMPARE(o->selectedPeer().has_value(), stored);
        if (!stored) {
            o->hostPicker()->setFocus();
            QTest::keyClick(o->hostPicker(), Qt::Key_Home);
        }
        QCOMPARE(o->selectedPeer(), std::optional<QUuid>(p.id));
        QVERIFY(!o->hostField()->isVisibleTo(m_f->pane()));
        if (lookedUp)
            QTRY_COMPARE_WITH_TIMEOUT(m_resolved, QStringList{name}, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(o->trimmedHost(), host, waitMs);
        QCoreApplication::processEvents();
        QCOMPARE(o->trimmedHost(), host);
        if (!lookedUp)
            QVERIFY(m_resolved.isEmpty());
        QCOMPARE(o->resolvedHost()->isVisibleTo(m_f->pane()), !host.isEmpty());
        QCOMPARE(o->resolvedHost()->text(), host);
        QCOMPARE(o->applyButton()->isEnabled(), !host.isEmpty());
        // The log says which address was used, or that there was none.
        const QString said = log.text();
        QVERIFY2(said.contains(logged), qPrintable(said));
        if (!host.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(o->keyState(), State::verified, waitMs);
        // Back to the typed-host entry: the address stays, to be edited.
        o->hostPicker()->setFocus();
        QTest::keyClick(o->hostPicker(), Qt::Key_End);
        QVERIFY(!o->selectedPeer());
        QVERIFY(o->hostField()->isVisibleTo(m_f->pane()));
        QCOMPARE(o->hostField()->text(), host);
    }

    // Picking another peer while the first is still looked up: the first
    // answer is dropped, the second is shown.
    void aLateAddressIsDropped()
    {
        m_answers[QStringLiteral("Lab")] = ResolveConnect::Resolved{QStringLiteral("10.9.9.1"), 5900};
        m_answers[QStringLiteral("Studio")] = ResolveConnect::Resolved{QStringLiteral("127.0.0.1"), 5900};
        m_manager->peerStore().pin(peer(labId, QStringLiteral("Lab"), QStringLiteral("lab.local"), 5900));
        m_manager->peerStore().pin(peer(studioId, QStringLiteral("Studio")));
        m_deferResolution = true;
        makePane();
        OptimizeSection *o = section();
        m_f->pane()->setTab(RemoteSettingsTab::RemoteTab::performance);
        QCOMPARE(o->selectedPeer(), std::optional<QUuid>(QUuid(QLatin1String(labId))));
        o->selectPeer(QUuid(QLatin1String(studioId)));
        QCOMPARE(m_resolved, (QStringList{"Lab", "Studio"}));
        releaseResolution(0);
        QCoreApplication::processEvents();
        QCOMPARE(o->trimmedHost(), QString());
        QVERIFY(!o->applyButton()->isEnabled());
        releaseResolution(1);
        QTRY_COMPARE_WITH_TIMEOUT(o->trimmedHost(), QStringLiteral("127.0.0.1"), waitMs);
    }

    // A peer that appears later is picked only while no host is typed.
    void peerAppearsLater_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("no host") << QString();
        QTest::newRow("typed host") << "studio.local";
    }
    void peerAppearsLater()
    {
        QFETCH(QString, typed);
        setMode("refuse");
        makePane();
        OptimizeSection *o = section();
        m_f->pane()->setTab(RemoteSettingsTab::RemoteTab::performance);
        if (!typed.isEmpty())
            type(o->hostField(), typed);
        m_manager->peerStore().pin(peer(labId, QStringLiteral("Lab"), QStringLiteral("localhost"), 5900));
        QTRY_COMPARE(o->hostPicker()->count(), 3);
        QCOMPARE(o->selectedPeer().has_value(), typed.isEmpty());
        if (typed.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(o->trimmedHost(), QStringLiteral("localhost"), waitMs);
        else
            QCOMPARE(o->trimmedHost(), typed);
    }

private:
    // What the section showed as its Apply started.
    struct Started {
        bool enabled = true;
        QString symbol;
        bool statusShown = true;
        bool errorShown = true;
    };
    // Presses Apply as a screen reader would and waits for its end.
    Started applyAndWait(OptimizeSection *o)
    {
        Started started;
        int ends = 0;
        const QMetaObject::Connection watch = connect(o, &OptimizeSection::busyChanged, this, [&](bool busy) {
            if (!busy) {
                ++ends;
                return;
            }
            started = {o->applyButton()->isEnabled(), o->applyButton()->symbol(), o->statusRow()->isVisibleTo(m_f->pane()),
                       o->errorBox()->isVisibleTo(m_f->pane())};
        });
        press(o->applyButton());
        [&] { QTRY_COMPARE_WITH_TIMEOUT(ends, 1, waitMs); }();
        disconnect(watch);
        return started;
    }

    void makePane()
    {
        SettingsContext context = m_f->context();
        context.remote = m_manager.get();
        RemoteOptimization::Options options;
        options.sshProgram = m_control.root + QStringLiteral("/ssh-test");
        options.timeout = std::chrono::seconds(90);
        context.remoteOptimization = RemoteOptimization(options);
        m_f->makePane(context, 1200);
    }
    OptimizeSection *section() const { return m_f->pane()->optimizeSection(); }

    // ssh-test: records its pid, then by the mode file: "ok" logs in with
    // the key, "refuse" with a key the server does not know, "fail" stands
    // for a failing remote command. A login of the held user waits for the
    // release file first.
    void writeWrapper()
    {
        const QString dir = m_control.path();
        QFile file(m_control.root + QStringLiteral("/ssh-test"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral(
                       "#!/bin/sh\nd='%1'\necho $$ > \"$d/pids/$$\"\n"
                       "held=$(cat \"$d/held\" 2>/dev/null)\n"
                       "if [ -n \"$held\" ]; then case \"$*\" in *\" $held@\"*)\n"
                       "  touch \"$d/holding-$$\"\n  while [ ! -e \"$d/release\" ]; do sleep 0.05; done;;\n  esac\nfi\n"
                       "echo x >> \"$d/ran\"\n"
                       "case $(cat \"$d/mode\") in\n"
                       "  ok) exec '%2' \"$@\";;\n  refuse) exec '%3' \"$@\";;\n"
                       "  fail) printf '%s\\n' '<b>no</b> display &amp; <img src=x>' >&2; exit 3;;\nesac\n")
                       .arg(dir, m_ssh->program("ssh-user-key"), m_ssh->program("ssh-other-key"))
                       .toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void setMode(const char *mode) { write("mode", mode); }
    void holdUser(const QString &user) { write("held", user.toUtf8()); }
    void release() { write("release", ""); }
    void write(const char *name, const QByteArray &text)
    {
        QFile file(m_control.path() + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    int ranCount() const
    {
        QFile file(m_control.path() + QStringLiteral("/ran"));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('x')) : 0;
    }
    int heldCount() const { return int(QDir(m_control.path()).entryList({QStringLiteral("holding-*")}, QDir::Files).size()); }
    QStringList pids() const { return QDir(m_control.path() + QStringLiteral("/pids")).entryList(QDir::Files); }
    static bool gone(const QStringList &pids)
    {
        for (const QString &pid : pids)
            if (QFile::exists(QStringLiteral("/proc/") + pid))
                return false;
        return true;
    }
    void releaseResolution(int index)
    {
        QVERIFY(index < int(m_pending.size()));
        m_pending.at(size_t(index)).second();
    }

    PaneKeyring m_keyring;
    std::unique_ptr<SshTestServer> m_ssh;
    QTemporaryDir m_wrapperDir;
    // The wrapper's control files; the wrapper itself sits beside them.
    struct Control {
        QString path() const { return root + QStringLiteral("/control"); }
        QString root;
    } m_control{m_wrapperDir.path()};
    std::unique_ptr<RemotePaneFixture> m_f;
    std::unique_ptr<RemoteSessionManager> m_manager;
    std::map<QString, std::optional<ResolveConnect::Resolved>> m_answers;
    QStringList m_resolved;
    bool m_deferResolution = false;
    std::vector<std::pair<QString, std::function<void()>>> m_pending;
};

ZORLA_TEST(TestRemoteDisplayPane)
#include "tst_RemoteDisplayPane.moc"
