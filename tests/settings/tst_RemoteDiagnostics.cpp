#include "RemotePaneFixture.h"
#include "common/TestMain.h"
#include "network/LoopbackServer.h"
#include "remote/PeerStore.h"
#include "remote/RemoteSessionManager.h"
#include "settings/remote/DiagnoseButton.h"
#include "settings/remote/DiagnosticsSection.h"
#include "settings/remote/DirectConnectForm.h"
#include "settings/remote/RemotePeersSection.h"
#include "settings/remote/RemoteSettingsTab.h"

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace {

constexpr int waitMs = 60000;
using Kind = ProbeResult::Kind;
using Status = ProbeResult::Status;

const char *const firstId = "00000000-0000-4000-8000-0000000000B1";
const char *const secondId = "00000000-0000-4000-8000-0000000000B2";

// Pressed as a screen reader would, through the accessible press action.
void press(QWidget *button)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
    QVERIFY(accessible && accessible->actionInterface());
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

std::optional<ProbeResult> probe(const DiagnosticReport &report, Kind kind)
{
    for (const ProbeResult &p : report.probes)
        if (p.kind == kind)
            return p;
    return std::nullopt;
}

} // namespace

// The Remote pane's Diagnostics tab and the Diagnose buttons of the Connect
// tab, running the real diagnosis against a server on the loopback.
class TestRemoteDiagnostics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_keyring.start(), qPrintable(m_keyring.why())); }
    void cleanupTestCase() { m_keyring.stop(); }
    void init() { m_f = std::make_unique<RemotePaneFixture>(); }
    void cleanup() { m_f.reset(); }

    // A fresh tab offers nothing to run; the direct entry needs a host that
    // is not blank, whatever the port text.
    void selection()
    {
        m_f->makePane();
        DiagnosticsSection *d = m_f->pane()->diagnosticsSection();
        QCOMPARE(d->picker()->currentIndex(), 0);
        QVERIFY(!d->hostField()->isVisibleTo(m_f->pane()));
        QVERIFY(!d->diagnoseButton()->isEnabled());
        QVERIFY(!d->findChild<QWidget *>(QStringLiteral("diag-running")));
        QVERIFY(!d->findChild<QWidget *>(QStringLiteral("probeRow")));

        // Chosen by keyboard, as a user without a mouse would.
        m_f->pane()->setTab(RemoteSettingsTab::RemoteTab::diagnostics);
        d->picker()->setFocus();
        QTest::keyClick(d->picker(), Qt::Key_End);
        QCOMPARE(d->choice(), DiagnosticsSection::Choice::direct);
        QVERIFY(d->hostField()->isVisibleTo(m_f->pane()));
        QVERIFY(!d->diagnoseButton()->isEnabled());
        d->hostField()->setText(QStringLiteral("  \t "));
        QVERIFY(!d->diagnoseButton()->isEnabled());
        d->portField()->setText(QStringLiteral("not a port"));
        d->hostField()->setText(QStringLiteral("studio.local"));
        QVERIFY(d->diagnoseButton()->isEnabled());
        QTest::keyClick(d->picker(), Qt::Key_Home);
        QCOMPARE(d->choice(), DiagnosticsSection::Choice::none);
        QVERIFY(!d->diagnoseButton()->isEnabled());
    }

    // The tab's own run: the trimmed host and the port read from its text,
    // which the field then shows in plain decimal.
    void tabRun_data()
    {
        QTest::addColumn<QString>("portText");
        QTest::addColumn<bool>("serverPort");
        QTest::newRow("plus sign") << QStringLiteral("+%1") << true;
        QTest::newRow("plain") << QStringLiteral("%1") << true;
        QTest::newRow("letters") << QStringLiteral("vnc") << false;
        QTest::newRow("above range") << QStringLiteral("65536") << false;
        QTest::newRow("space inside") << QStringLiteral("59 00") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void tabRun()
    {
        QFETCH(QString, portText);
        QFETCH(bool, serverPort);
        LoopbackServer server("RFB 003.008\n", true);
        if (serverPort)
            portText = portText.arg(server.serverPort());
        const quint16 expected = serverPort ? server.serverPort() : 5900;
        m_f->makePane();
        DiagnosticsSection *d = m_f->pane()->diagnosticsSection();
        d->chooseDirect();
        d->hostField()->setText(QStringLiteral("  127.0.0.1 \n"));
        d->portField()->setText(portText);
        QTest::mouseClick(d->diagnoseButton(), Qt::LeftButton);

        QCOMPARE(d->diagnosingKey(), std::optional<QString>(QStringLiteral("tab:127.0.0.1:%1").arg(expected)));
        QCOMPARE(d->hostField()->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(d->portField()->text(), QString::number(expected));
        QVERIFY(d->diagnoseButton()->isBusy());
        // Running, it keeps the focus: busy, not disabled.
        QVERIFY(d->diagnoseButton()->isEnabled() && d->diagnoseButton()->isBusy());
        QVERIFY(d->findChild<QWidget *>(QStringLiteral("diag-running")));

        QTRY_VERIFY_WITH_TIMEOUT(d->report().has_value(), waitMs);
        QVERIFY(!d->diagnosingKey());
        QCOMPARE(d->report()->host, QStringLiteral("127.0.0.1"));
        QVERIFY(!probe(*d->report(), Kind::mdns));
        if (serverPort)
            QCOMPARE(probe(*d->report(), Kind::reachability)->status, Status::ok);
        QCOMPARE(d->findChildren<QWidget *>(QStringLiteral("probeRow")).size(), d->report()->probes.size());
        QVERIFY(!d->findChild<QWidget *>(QStringLiteral("diag-running")));
        QVERIFY(d->diagnoseButton()->isEnabled());
        QVERIFY(!d->diagnoseButton()->isBusy());
    }

    // A peer row's Diagnose: the tab shows at once, every Diagnose button is
    // off while it runs and only that row's is busy; of two peers of the same
    // name the picker shows the first while the second is probed.
    void peerRow()
    {
        LoopbackServer server("RFB 003.008\n", true);
        PeerStore &store = m_f->delegate.remoteSessionManager()->peerStore();
        const RemotePeer first{QUuid(QLatin1String(firstId)), QStringLiteral("Lab"), QStringLiteral("10.255.255.1"), 5900, {}, {}};
        const RemotePeer second{QUuid(QLatin1String(secondId)), QStringLiteral("Lab"), QStringLiteral("127.0.0.1"),
                                server.serverPort(), {}, {}};
        store.pin(first);
        store.pin(second);
        m_f->makePane();
        DiagnosticsSection *d = m_f->pane()->diagnosticsSection();
        RemotePeersSection *peers = m_f->pane()->peersSection();
        auto diagnoseOf = [peers](const RemotePeer &p) {
            return peers->row(p.id)->findChild<DiagnoseButton *>(QStringLiteral("peer-diagnose"));
        };
        QVERIFY(diagnoseOf(second)->isEnabled());
        QVERIFY(!diagnoseOf(second)->accessibleName().isEmpty());
        press(diagnoseOf(second));

        // The press action clicks with a short animation.
        QTRY_COMPARE_WITH_TIMEOUT(m_f->pane()->currentTab(), RemoteSettingsTab::RemoteTab::diagnostics, waitMs);
        QCOMPARE(d->diagnosingKey(), std::optional<QString>(QStringLiteral("peer:") + QLatin1String(secondId)));
        QCOMPARE(d->choice(), DiagnosticsSection::Choice::peer);
        QCOMPARE(d->chosenPeer(), first.id);
        QCOMPARE(d->picker()->currentData().toUuid(), first.id);
        QCOMPARE(d->target()->host, QStringLiteral("127.0.0.1"));
        QVERIFY(diagnoseOf(second)->isBusy());
        QVERIFY(!diagnoseOf(first)->isBusy());
        QVERIFY(!diagnoseOf(first)->isEnabled());
        QVERIFY(!diagnoseOf(second)->isEnabled());
        QVERIFY(!m_f->pane()->directForm()->diagnoseButton()->isEnabled());
        QVERIFY(d->diagnoseButton()->isBusy());
        QVERIFY(d->findChild<QWidget *>(QStringLiteral("diag-running")));

        QTRY_VERIFY_WITH_TIMEOUT(d->report().has_value(), waitMs);
        QVERIFY(probe(*d->report(), Kind::mdns));
        QCOMPARE(probe(*d->report(), Kind::reachability)->status, Status::ok);
        QVERIFY(diagnoseOf(first)->isEnabled());
        QVERIFY(!diagnoseOf(second)->isBusy());
    }

    // The direct form's Diagnose fills the tab's direct entry from its target;
    // its key keeps the port text as typed.
    void directForm()
    {
        LoopbackServer server("RFB 003.008\n", true);
        m_f->makePane();
        DiagnosticsSection *d = m_f->pane()->diagnosticsSection();
        DirectConnectForm *form = m_f->pane()->directForm();
        QVERIFY(!form->diagnoseButton()->isEnabled());
        form->hostField()->setText(QStringLiteral(" 127.0.0.1 "));
        const QString typed = QStringLiteral("+%1").arg(server.serverPort());
        form->portField()->setText(typed);
        QVERIFY(form->diagnoseButton()->isEnabled());
        press(form->diagnoseButton());

        // The press action clicks with a short animation.
        QTRY_COMPARE_WITH_TIMEOUT(m_f->pane()->currentTab(), RemoteSettingsTab::RemoteTab::diagnostics, waitMs);
        QCOMPARE(d->diagnosingKey(), std::optional<QString>(QStringLiteral("direct:127.0.0.1:") + typed));
        QCOMPARE(d->choice(), DiagnosticsSection::Choice::direct);
        QCOMPARE(d->hostField()->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(d->portField()->text(), QString::number(server.serverPort()));
        QCOMPARE(d->target()->displayName, QStringLiteral("127.0.0.1:%1").arg(server.serverPort()));
        QVERIFY(form->diagnoseButton()->isBusy());
        QVERIFY(!form->diagnoseButton()->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(d->report().has_value(), waitMs);
        QCOMPARE(probe(*d->report(), Kind::reachability)->status, Status::ok);
        QVERIFY(form->diagnoseButton()->isEnabled());
        QVERIFY(!form->diagnoseButton()->isBusy());

        // A second run takes the report away at once.
        QTest::mouseClick(d->diagnoseButton(), Qt::LeftButton);
        QVERIFY(!d->report());
        QVERIFY(d->findChild<QWidget *>(QStringLiteral("diag-running")));
        QTRY_VERIFY_WITH_TIMEOUT(d->report().has_value(), waitMs);
    }

private:
    PaneKeyring m_keyring;
    std::unique_ptr<RemotePaneFixture> m_f;
};

ZORLA_TEST(TestRemoteDiagnostics)
#include "tst_RemoteDiagnostics.moc"
