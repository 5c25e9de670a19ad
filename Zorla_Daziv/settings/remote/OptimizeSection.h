#pragma once

#include "remote/RemoteOptimization.h"
#include "remote/RemotePeer.h"
#include "settings/remote/SshKeyCheck.h"

#include <QUuid>
#include <QWidget>

#include <optional>

class QComboBox;
class QLineEdit;
class RemoteSessionManager;
class SettingsLabel;
class SshSetupHelp;
class SymbolPushButton;

// The Performance tab's display optimisation: a remote computer (a listed
// peer, whose address is looked up, or a typed host), the SSH user and the
// target mode; Apply switches the remote display over ssh and shows the
// outcome. A background check tells whether the key login works and, until
// it does, how to install the key; it also learns the remote's system, and
// a remote that is not macOS is said to be out of reach, with Apply off. Hosts and users pass the ssh checks
// before anything uses them; every answer goes to this section only while
// it exists.
class OptimizeSection : public QWidget
{
    Q_OBJECT
public:
    OptimizeSection(RemoteSessionManager &manager, RemoteOptimization runner, const QString &defaultUser,
                    QWidget *parent = nullptr);

    // The key check of the fields, unless one runs or the key is verified.
    void checkSSHKeyAuth();
    // With the typed-host entry chosen and no host, picks the first listed
    // peer that has an address.
    void autoSelectOptimizePeer();
    void applyOptimization();

    // The chosen peer; none while the typed-host entry is chosen.
    std::optional<QUuid> selectedPeer() const { return m_selection; }
    void selectPeer(const QUuid &id);
    void selectDirect();

    QString trimmedHost() const;
    QString trimmedUser() const;
    SshKeyCheck::State keyState() const { return m_keyCheck->state(); }
    bool isBusy() const { return m_busy; }
    const std::optional<QString> &status() const { return m_status; }
    const std::optional<QString> &error() const { return m_error; }

    QComboBox *hostPicker() const { return m_picker; }
    QLineEdit *hostField() const { return m_host; }
    SettingsLabel *resolvedHost() const { return m_resolved; }
    SettingsLabel *hostProblem() const { return m_hostProblem; }
    QLineEdit *userField() const { return m_user; }
    SettingsLabel *userProblem() const { return m_userProblem; }
    QComboBox *targetPicker() const { return m_target; }
    SshSetupHelp *setupHelp() const { return m_setupHelp; }
    QWidget *verifiedRow() const { return m_verified; }
    // Shown when the remote is known not to run macOS.
    QWidget *unsupportedRow() const { return m_unsupported; }
    SettingsLabel *unsupportedLabel() const { return m_unsupportedLabel; }
    SymbolPushButton *applyButton() const { return m_apply; }
    QWidget *statusRow() const { return m_statusRow; }
    SettingsLabel *statusLabel() const { return m_statusLabel; }
    QWidget *errorBox() const { return m_errorBox; }
    SettingsLabel *errorLabel() const { return m_errorLabel; }

Q_SIGNALS:
    // An Apply started or ended.
    void busyChanged(bool busy);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillPicker();
    void pickerActivated(int index);
    void selectionChanged();
    void resolvePeer(const RemotePeer &peer);
    void setHost(const QString &host);
    void credentialsChanged();
    bool canApply() const;
    void finishApply(bool restore, const RemoteOptimization::Result &result);
    void updateControls();

    RemoteSessionManager &m_manager;
    RemoteOptimization m_runner;
    SshKeyCheck *m_keyCheck;
    std::optional<QUuid> m_selection;
    qsizetype m_peerCount = 0;
    bool m_busy = false;
    std::optional<QString> m_status;
    std::optional<QString> m_error;

    QComboBox *m_picker;
    QLineEdit *m_host;
    SettingsLabel *m_resolved;
    SettingsLabel *m_hostProblem;
    QLineEdit *m_user;
    SettingsLabel *m_userProblem;
    QComboBox *m_target;
    SshSetupHelp *m_setupHelp;
    QWidget *m_verified;
    QWidget *m_unsupported;
    SettingsLabel *m_unsupportedLabel;
    SymbolPushButton *m_apply;
    QWidget *m_statusRow;
    SettingsLabel *m_statusLabel;
    QWidget *m_errorBox;
    SettingsLabel *m_errorLabel;
};
