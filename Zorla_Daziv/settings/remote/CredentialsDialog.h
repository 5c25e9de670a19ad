#pragma once

#include "remote/RemotePeer.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QWidget;
class SettingsLabel;

// The sheet that asks for a peer's user name and password: opened from a
// row's Connect when no login is stored, and again, with a warning, when
// the remote computer refused the login. Connect hands the fields to the
// pane (accepted()), Cancel or Escape closes it; the typed password goes
// with every close.
class CredentialsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CredentialsDialog(QWidget *parent = nullptr);

    // Shows the sheet for `peer` (again), with the warning when `authFailed`.
    void present(const RemotePeer &peer, const QString &username, bool authFailed);

    RemotePeer peer() const { return m_peer; }
    QString username() const;
    QString password() const;
    bool savePassword() const;
    bool showsAuthFailure() const { return m_authFailed; }

    QLineEdit *usernameField() const { return m_username; }
    QLineEdit *passwordField() const { return m_password; }
    QCheckBox *saveBox() const { return m_save; }

    void done(int result) override;

private:
    RemotePeer m_peer;
    bool m_authFailed = false;
    SettingsLabel *m_title;
    SettingsLabel *m_hint;
    QWidget *m_warning;
    QLineEdit *m_username;
    QLineEdit *m_password;
    QCheckBox *m_save;
};
