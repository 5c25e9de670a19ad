/*
 * Builds a window-modal credentials sheet once and refills it through present for each request.
 * The sheet shows a title naming the peer, then either a hint or an amber warning that the login
 * was refused, user name and password fields, a save-password box, and Cancel and Connect. Callers
 * read username, password and savePassword after accepted(). The override of done clears the
 * password field and the failure flag after every close, whether accepted or rejected.
 */
#include "settings/remote/CredentialsDialog.h"

#include "l10n/TextLookup.h"
#include "settings/SettingsField.h"
#include "settings/SettingsLabel.h"
#include "widgets/Palette.h"
#include "widgets/SymbolLabel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CredentialsDialog::CredentialsDialog(QWidget *parent)
    : QDialog(parent)
{
    // Window-modal blocks only the parent window. Combined with open() in present, the call
    // returns at once instead of running a local event loop.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(380);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    // The title starts empty; present fills it in with the peer's name for each request.
    m_title = new SettingsLabel({}, SettingsFonts::sized(this, 15, QFont::Bold), SettingsLabel::primary(), this);
    m_title->setWordWrap(true);
    column->addWidget(m_title);

    m_hint = new SettingsLabel(localized(QStringLiteral("remote.credentialsHint")), SettingsFonts::sized(this, 11),
                               SettingsLabel::secondary(), this);
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);

    // The warning and the hint take the same place in turns: present makes exactly one of them
    // visible.
    m_warning = new QWidget(this);
    auto *warningRow = new QHBoxLayout(m_warning);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(6);
    const auto amber = [](const QWidget *w) { return Palette::amber().resolve(w); };
    warningRow->addWidget(new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 11, amber, m_warning), 0,
                          Qt::AlignTop);
    auto *warningText = new SettingsLabel(localized(QStringLiteral("remote.authFailedHint")), SettingsFonts::sized(this, 11),
                                          [](const QPalette &p) { return Palette::amber().resolve(p); }, m_warning);
    warningText->setWordWrap(true);
    warningRow->addWidget(warningText, 1);
    column->addWidget(m_warning);

    m_username = new QLineEdit(this);
    m_username->setObjectName(QStringLiteral("credentials-username"));
    column->addWidget(new SettingsField(localized(QStringLiteral("remote.username")), m_username, this));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("credentials-password"));
    m_password->setEchoMode(QLineEdit::Password);
    column->addWidget(new SettingsField(localized(QStringLiteral("remote.password")), m_password, this));
    m_save = new QCheckBox(localized(QStringLiteral("remote.savePasswordInKeychain")), this);
    m_save->setFont(SettingsFonts::sized(this, 11));
    column->addWidget(m_save);

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(localized(QStringLiteral("quit.cancel")), this);
    cancel->setObjectName(QStringLiteral("credentials-cancel"));
    auto *connectButton = new QPushButton(localized(QStringLiteral("remote.connect")), this);
    connectButton->setObjectName(QStringLiteral("credentials-connect"));
    // Connect is the default button, so Return in either field accepts the sheet.
    connectButton->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(connectButton, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(connectButton);
    column->addLayout(buttons);
}

// Can be called again while the sheet is open. Each call replaces the peer and the flag, clears
// the password and re-ticks the save box. Example: present(peer, "", false) shows the hint and
// focuses the user name field. present(peer, "admin", true) shows the warning, fills in "admin"
// and focuses the password field.
void CredentialsDialog::present(const RemotePeer &peer, const QString &username, bool authFailed)
{
    m_peer = peer;
    m_authFailed = authFailed;
    // The peer's name comes from the network: shown as plain text.
    m_title->setText(localized(QStringLiteral("remote.connectToTitle"), {peer.name}));
    // The window title copies the label's text, so the two always match.
    setWindowTitle(m_title->text());
    m_hint->setVisible(!authFailed);
    m_warning->setVisible(authFailed);
    m_username->setText(username);
    m_password->clear();
    m_save->setChecked(true);
    (username.isEmpty() ? m_username : m_password)->setFocus();
    // Opens only when hidden. A second present after a refused login updates the sheet already on
    // screen instead of opening it again.
    if (!isVisible())
        open();
}

QString CredentialsDialog::username() const
{
    return m_username->text();
}

QString CredentialsDialog::password() const
{
    return m_password->text();
}

bool CredentialsDialog::savePassword() const
{
    return m_save->isChecked();
}

// QDialog::done runs first, so anything connected to accepted() or rejected() still sees the typed
// password. The clearing that follows means the password does not stay in the field after the
// close. showsAuthFailure then reads false until the next present.
void CredentialsDialog::done(int result)
{
    // The pane reads the fields on accepted(), emitted by QDialog::done.
    QDialog::done(result);
    m_password->clear();
    m_authFailed = false;
}
