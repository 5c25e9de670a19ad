#pragma once

#include "remote/RemotePeer.h"
#include "settings/SettingsContext.h"
#include "settings/SettingsPane.h"
#include "settings/remote/CredentialsDialog.h"

#include <QPointer>

class DiagnosticsSection;
class DirectConnectForm;
class OptimizeSection;
class QStackedWidget;
class QualitySection;
class RemotePeersSection;
class SegmentedPicker;

// The Remote pane: title, the three sub-tabs (Connect, Performance,
// Diagnostics) and, on the Connect tab, the peers. Showing the pane starts
// browsing for peers, which goes on after it closes; a login the remote
// computer refused while the pane is shown opens the credentials sheet for
// that peer again, with a warning. Entering the Performance tab checks
// whether the display optimisation's SSH key login works.
class RemoteSettingsTab : public SettingsPane
{
    Q_OBJECT
public:
    enum class RemoteTab { connect, performance, diagnostics };

    RemoteSettingsTab(const SettingsContext &context, QWidget *parent = nullptr);

    RemoteTab currentTab() const { return m_tab; }
    void setTab(RemoteTab tab);

    // Opens (or turns) the credentials sheet to `peer`.
    void askCredentials(const RemotePeer &peer, bool authFailed);
    void submitCredentials();

    CredentialsDialog *credentialsSheet() const { return m_sheet.data(); }
    RemotePeersSection *peersSection() const { return m_peers; }
    DirectConnectForm *directForm() const { return m_direct; }
    QualitySection *qualitySection() const { return m_quality; }
    OptimizeSection *optimizeSection() const { return m_optimize; }
    DiagnosticsSection *diagnosticsSection() const { return m_diagnostics; }
    SegmentedPicker *tabPicker() const { return m_picker; }

Q_SIGNALS:
    void tabChanged(RemoteTab tab);

private:
    // A diagnosis started from any tab shows on the Diagnostics tab.
    void showDiagnosis();
    void handleAuthFailure();

    SettingsContext m_context;
    RemoteTab m_tab = RemoteTab::connect;
    SegmentedPicker *m_picker = nullptr;
    QStackedWidget *m_pages = nullptr;
    RemotePeersSection *m_peers = nullptr;
    DirectConnectForm *m_direct = nullptr;
    QualitySection *m_quality = nullptr;
    OptimizeSection *m_optimize = nullptr;
    DiagnosticsSection *m_diagnostics = nullptr;
    QPointer<CredentialsDialog> m_sheet;
};
