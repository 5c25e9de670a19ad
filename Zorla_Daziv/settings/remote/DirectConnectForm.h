#pragma once

#include <QWidget>

#include <optional>

class DiagnoseButton;
struct DiagnoseTarget;

class QCheckBox;
class QLineEdit;
class QPushButton;
class RemoteSessionManager;
class RemoteSessionState;
class SettingsLabel;

// The Connect tab's form for a computer typed in by host and port: connect
// in this program's viewer or hand it to the desktop's VNC viewer. The host
// is trimmed and checked before use; a bad one is shown, never dialled. The
// password is cleared after Connect. A connection it started that fails
// (but for a refused login, which asks for another) is shown under the
// form and told where the focus is.
class DirectConnectForm : public QWidget
{
    Q_OBJECT
public:
    explicit DirectConnectForm(RemoteSessionManager &manager, QWidget *parent = nullptr);

    QString trimmedHost() const;
    quint16 port() const;

    void connectToDirectHost();
    void openDirectInNativeViewer();
    // Asks for a diagnosis of the typed host and port.
    void diagnoseDirect();
    // The key of the diagnosis in progress: Diagnose is off while one runs.
    void setDiagnosingKey(const std::optional<QString> &key);
    DiagnoseButton *diagnoseButton() const { return m_diagnose; }

    QLineEdit *hostField() const { return m_host; }
    QLineEdit *portField() const { return m_port; }
    QLineEdit *userField() const { return m_user; }
    QLineEdit *passwordField() const { return m_password; }
    QCheckBox *saveBox() const { return m_save; }
    QPushButton *connectButton() const { return m_connect; }
    QPushButton *handOffButton() const { return m_handOff; }
    // The reason a host was refused; empty while none is shown.
    QString error() const;

Q_SIGNALS:
    void handedOff(bool opened);
    // A connection was started; `savedLogin` when its login went to the keyring.
    void connectStarted(bool savedLogin);
    void diagnoseRequested(const DiagnoseTarget &target, const QString &key);

private:
    bool checkHost();
    void updateButtons();
    void showOutcome(const RemoteSessionState &state);

    RemoteSessionManager &m_manager;
    QLineEdit *m_host;
    QLineEdit *m_port;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QCheckBox *m_save;
    QPushButton *m_handOff;
    QPushButton *m_connect;
    DiagnoseButton *m_diagnose;
    std::optional<QString> m_diagnosingKey;
    SettingsLabel *m_error;
    // A Connect of this form whose outcome is not in yet.
    bool m_awaitingOutcome = false;
};
