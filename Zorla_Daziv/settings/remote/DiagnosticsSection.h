#pragma once

#include "network/DiagnosticReport.h"
#include "network/NetworkDiagnostics.h"
#include "remote/RemotePeer.h"
#include "settings/remote/DiagnoseTarget.h"

#include <QUuid>
#include <QWidget>

#include <optional>

class DiagnoseButton;
class QComboBox;
class QLineEdit;
class QVBoxLayout;
class RemoteSessionManager;
class SettingsField;

// The Remote pane's Diagnostics tab: a target (a listed peer or a typed
// host and port), its Diagnose button, and the one diagnosis run that
// every Diagnose button of the pane starts. While a run is in progress its
// key names the button that started it; the report replaces it at the end.
class DiagnosticsSection : public QWidget
{
    Q_OBJECT
public:
    enum class Choice { none, peer, direct };

    DiagnosticsSection(RemoteSessionManager &manager, NetworkDiagnostics::Runner runner, QWidget *parent = nullptr);

    // Starts a diagnosis of `target`; the last report goes at once and the
    // picker turns to the target.
    void runDiagnose(const DiagnoseTarget &target, const QString &key);
    void diagnosePeer(const RemotePeer &peer);
    void diagnoseSelected();

    std::optional<DiagnoseTarget> selectedTarget() const;
    bool canDiagnoseSelection() const;

    Choice choice() const { return m_choice; }
    QUuid chosenPeer() const { return m_peer; }
    void chooseDirect();

    const std::optional<QString> &diagnosingKey() const { return m_key; }
    const std::optional<DiagnosticReport> &report() const { return m_report; }
    const std::optional<DiagnoseTarget> &target() const { return m_target; }

    QComboBox *picker() const { return m_picker; }
    QLineEdit *hostField() const { return m_host; }
    QLineEdit *portField() const { return m_port; }
    DiagnoseButton *diagnoseButton() const { return m_button; }

Q_SIGNALS:
    // A run started or ended.
    void diagnosingKeyChanged();
    // A run started: the pane shows this tab.
    void started();

private:
    void fillPicker();
    void pickerChanged(int index);
    void updateControls();
    void rebuildResult();

    RemoteSessionManager &m_manager;
    NetworkDiagnostics::Runner m_runner;
    Choice m_choice = Choice::none;
    QUuid m_peer;
    std::optional<QString> m_key;
    std::optional<DiagnosticReport> m_report;
    std::optional<DiagnoseTarget> m_target;
    quint64 m_generation = 0;
    QComboBox *m_picker;
    DiagnoseButton *m_button;
    QLineEdit *m_host;
    QLineEdit *m_port;
    SettingsField *m_hostRow;
    SettingsField *m_portRow;
    QWidget *m_result;
    QVBoxLayout *m_resultLayout;
};
