/*
 * Builds the Remote pane: a title, a segmented picker and a stacked widget whose three pages hold
 * the Connect, Performance and Diagnostics sections, all built on the one remote session manager
 * from the settings context. The picker, m_tab and the stack index are kept in step by setTab,
 * which uses the tab enum's number as the page index. With no manager, only a notice goes on the
 * Connect page and every section pointer stays null. The credentials sheet is made on first need
 * and reused; accepting it connects through the manager and, when the password is to be saved,
 * asks the peers list to look up the stored login again.
 */
#include "settings/remote/RemoteSettingsTab.h"

#include "l10n/TextLookup.h"
#include "platform/UserAccount.h"
#include "remote/RemoteSessionManager.h"
#include "settings/SettingsLabel.h"
#include "settings/SettingsSection.h"
#include "settings/remote/CredentialsDialog.h"
#include "settings/remote/DiagnoseButton.h"
#include "settings/remote/DiagnosticsSection.h"
#include "settings/remote/DirectConnectForm.h"
#include "settings/remote/OptimizeSection.h"
#include "settings/remote/QualitySection.h"
#include "settings/remote/RemotePeersSection.h"
#include "widgets/SegmentedPicker.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The name the credentials sheet starts with: the peer's last user name when it has one, otherwise
// the local account's short name.
QString userNameFor(const RemotePeer &peer)
{
    // A stored user name is used as it is, an empty one included.
    return peer.lastUsername ? *peer.lastUsername : UserAccount::shortName();
}

// One page of the stack with a flush vertical layout. The constructor later casts the page's
// layout to QVBoxLayout, which matches the layout created here.
QWidget *page(QWidget *parent)
{
    auto *widget = new QWidget(parent);
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    return widget;
}

} // namespace

RemoteSettingsTab::RemoteSettingsTab(const SettingsContext &context, QWidget *parent)
    : SettingsPane(parent)
    , m_context(context)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new SettingsLabel(localized(QStringLiteral("remote.title")), SettingsFonts::title2(this),
                                        SettingsLabel::primary(), this));
    auto *subtitle = new SettingsLabel(localized(QStringLiteral("remote.subtitle")), SettingsFonts::caption(this),
                                       SettingsLabel::secondary(), this);
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);

    // Each segment's value is the tab enum as an int, and the pages are added below in the same
    // order. So one number is both the picker value and the stack index.
    m_picker = new SegmentedPicker({{localized(QStringLiteral("remote.tab.connect")), int(RemoteTab::connect)},
                                    {localized(QStringLiteral("remote.tab.performance")), int(RemoteTab::performance)},
                                    {localized(QStringLiteral("remote.tab.diagnostics")), int(RemoteTab::diagnostics)}},
                                   420, this);
    m_picker->setObjectName(QStringLiteral("remote-tabs"));
    m_picker->setAccessibleName(localized(QStringLiteral("remote.title")));
    m_picker->setCurrentValue(int(RemoteTab::connect));
    connect(m_picker, &SegmentedPicker::activated, this, [this](const QVariant &value) { setTab(RemoteTab(value.toInt())); });
    column->addWidget(m_picker, 0, Qt::AlignLeft);

    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages);
    column->addStretch();

    // Added in enum order (connect 0, performance 1, diagnostics 2) so that
    // setCurrentIndex(int(tab)) shows the right page.
    QWidget *connectPage = page(m_pages);
    QWidget *performancePage = page(m_pages);
    QWidget *diagnosticsPage = page(m_pages);
    m_pages->addWidget(connectPage);
    m_pages->addWidget(performancePage);
    m_pages->addWidget(diagnosticsPage);

    RemoteSessionManager *manager = m_context.remote;
    // Without a manager the pane keeps only the unavailable note. m_peers, m_direct, m_optimize
    // and the others stay null, which is why setTab and submitCredentials test them before use.
    if (!manager) {
        connectPage->layout()->addWidget(new SettingsLabel(localized(QStringLiteral("remote.unavailable")),
                                                           SettingsFonts::caption(this), SettingsLabel::secondary(), this));
        return;
    }
    auto *peers = new SettingsSection(localized(QStringLiteral("remote.peersTitle")), connectPage);
    // Rows ask through this tab with authFailed false, so the sheet opens without the refusal
    // warning.
    m_peers = new RemotePeersSection(*manager, [this](const RemotePeer &peer) { askCredentials(peer, false); }, peers);
    peers->addWidget(m_peers);
    auto *connectColumn = static_cast<QVBoxLayout *>(connectPage->layout());
    connectColumn->addWidget(peers);
    auto *direct = new SettingsSection(localized(QStringLiteral("remote.directConnectTitle")), connectPage);
    m_direct = new DirectConnectForm(*manager, direct);
    direct->addWidget(m_direct);
    // A direct connection started with a saved login refreshes the row of the peer the manager
    // last connected to, so its stored-login state is asked again.
    connect(m_direct, &DirectConnectForm::connectStarted, this, [this, manager](bool savedLogin) {
        if (savedLogin && manager->lastConnectingPeer())
            m_peers->refreshStoredLogin(*manager->lastConnectingPeer());
    });
    connectColumn->addWidget(direct);
    connectColumn->addStretch();

    auto *quality = new SettingsSection(localized(QStringLiteral("remote.quality.title")), performancePage);
    m_quality = new QualitySection(quality);
    quality->addWidget(m_quality);
    auto *performanceColumn = static_cast<QVBoxLayout *>(performancePage->layout());
    performanceColumn->addWidget(quality);
    auto *optimize = new SettingsSection(localized(QStringLiteral("remote.optimize.title")), performancePage);
    m_optimize = new OptimizeSection(*manager, m_context.remoteOptimization, UserAccount::shortName(), optimize);
    optimize->addWidget(m_optimize);
    performanceColumn->addWidget(optimize);
    performanceColumn->addStretch();

    auto *diagnostics = new SettingsSection(localized(QStringLiteral("remote.diagnose.tab.title")), diagnosticsPage);
    m_diagnostics = new DiagnosticsSection(*manager, NetworkDiagnostics::systemRunner(), diagnostics);
    diagnostics->addWidget(m_diagnostics);
    auto *diagnosticsColumn = static_cast<QVBoxLayout *>(diagnosticsPage->layout());
    diagnosticsColumn->addWidget(diagnostics);
    diagnosticsColumn->addStretch();
    connect(m_diagnostics, &DiagnosticsSection::started, this, &RemoteSettingsTab::showDiagnosis);
    // Both the peers list and the direct form get the same key, so every Diagnose button goes off
    // together while a diagnosis runs.
    connect(m_diagnostics, &DiagnosticsSection::diagnosingKeyChanged, this, [this] {
        m_peers->setDiagnosingKey(m_diagnostics->diagnosingKey());
        m_direct->setDiagnosingKey(m_diagnostics->diagnosingKey());
    });
    connect(m_peers, &RemotePeersSection::diagnoseRequested, m_diagnostics, &DiagnosticsSection::diagnosePeer);
    connect(m_direct, &DirectConnectForm::diagnoseRequested, m_diagnostics, &DiagnosticsSection::runDiagnose);

    // Only changes from now on: a refusal already recorded opens no sheet.
    connect(manager, &RemoteSessionManager::authFailedPeerChanged, this, &RemoteSettingsTab::handleAuthFailure);
    // Browsing goes on after the pane closes; a second start changes nothing.
    manager->startBrowsing();
}

// The picker is set even when the tab does not change, so a caller can resync its selection. Only
// a real change switches the page, starts the SSH key check for Performance and emits tabChanged.
void RemoteSettingsTab::setTab(RemoteTab tab)
{
    m_picker->setCurrentValue(int(tab));
    if (tab == m_tab)
        return;
    m_tab = tab;
    m_pages->setCurrentIndex(int(tab));
    // Showing the section asks too; whichever comes second finds the check
    // running and starts none.
    if (tab == RemoteTab::performance && m_optimize)
        m_optimize->checkSSHKeyAuth();
    Q_EMIT tabChanged(tab);
}

void RemoteSettingsTab::showDiagnosis()
{
    // A Diagnose pressed on another tab hides with its page: the keyboard
    // goes to the Diagnose button of the tab shown, which tells the verdict,
    // and not down the chain to the sidebar. It goes there before the pages
    // change, in this same turn: taken from the page that hides, the focus
    // would first be heard on a control that is gone.
    QWidget *focus = window()->focusWidget();
    // Focus moves only when it sits inside the page about to hide. For example, focus on a peer
    // row's Diagnose button goes to the Diagnostics tab's button, while focus outside the stack
    // stays where it is.
    if (focus && m_tab != RemoteTab::diagnostics && m_pages->currentWidget()->isAncestorOf(focus))
        m_diagnostics->diagnoseButton()->setFocus(Qt::OtherFocusReason);
    setTab(RemoteTab::diagnostics);
}

// m_sheet is a QPointer, so if the dialog has been destroyed it reads null and a new one is made.
// A call while the sheet is open presents it again for the new peer.
void RemoteSettingsTab::askCredentials(const RemotePeer &peer, bool authFailed)
{
    if (!m_sheet) {
        m_sheet = new CredentialsDialog(this);
        connect(m_sheet, &QDialog::accepted, this, &RemoteSettingsTab::submitCredentials);
    }
    m_sheet->present(peer, userNameFor(peer), authFailed);
}

// The peer is read back from the sheet, so it is the one last presented, including after a refusal
// reopened it.
void RemoteSettingsTab::submitCredentials()
{
    if (!m_sheet || !m_context.remote)
        return;
    const RemotePeer peer = m_sheet->peer();
    // As typed: no trimming, empty values allowed.
    m_context.remote->connect(peer, m_sheet->username(), m_sheet->password(), m_sheet->savePassword());
    if (m_sheet->savePassword() && m_peers)
        m_peers->refreshStoredLogin(peer);
}

// Connected only when a manager exists, so m_context.remote is set here. When the manager's failed
// peer is cleared, authFailedPeer is empty and no sheet opens.
void RemoteSettingsTab::handleAuthFailure()
{
    if (const std::optional<RemotePeer> peer = m_context.remote->authFailedPeer())
        askCredentials(*peer, true);
}
