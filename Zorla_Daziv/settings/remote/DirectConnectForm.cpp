/*
 * Builds the direct-connect form and keeps its buttons in step with the typed host, the port and
 * the pane's running diagnosis. Connect and the hand-off both trim and syntax-check the host
 * first, and show the reason under the form instead of dialling. Connect gives the host, the
 * parsed port, the login and the keyring choice to the session manager, then watches the session's
 * state changes to report a failure of its own run. Diagnose only emits a request with a target
 * and its key; the owner answers through setDiagnosingKey, which marks the button busy or turns it
 * off.
 */
#include "settings/remote/DirectConnectForm.h"

#include "l10n/TextLookup.h"
#include "platform/HostSyntax.h"
#include "remote/NativeViewerLaunch.h"
#include "remote/RemoteSessionManager.h"
#include "remote/VNCSession.h"
#include "settings/SettingsField.h"
#include "settings/SettingsLabel.h"
#include "settings/remote/DiagnoseButton.h"
#include "settings/remote/DiagnoseTarget.h"
#include "settings/remote/PortText.h"
#include "widgets/Announcement.h"
#include "widgets/FlowLayout.h"
#include "widgets/LeftToRight.h"
#include "widgets/Palette.h"
#include "widgets/SymbolPushButton.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

DirectConnectForm::DirectConnectForm(RemoteSessionManager &manager, QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *hint = new SettingsLabel(localized(QStringLiteral("remote.directConnectHint")), SettingsFonts::sized(this, 11),
                                   SettingsLabel::tertiary(), this);
    hint->setWordWrap(true);
    column->addWidget(hint);

    m_host = new QLineEdit(this);
    m_host->setObjectName(QStringLiteral("direct-host"));
    LeftToRight::keep(m_host);
    // Each example address whole, in its own order, in any language.
    m_host->setPlaceholderText(localized(QStringLiteral("remote.directHostPlaceholder"),
                                         {LeftToRight::isolated(QStringLiteral("host.example.com")),
                                          LeftToRight::isolated(QStringLiteral("192.168.1.20"))}));
    column->addWidget(new SettingsField(localized(QStringLiteral("remote.host")), m_host, this));
    // The port starts filled with 5900, the usual VNC port; port() reads whatever is typed here
    // through PortText::parse.
    m_port = new QLineEdit(QStringLiteral("5900"), this);
    m_port->setObjectName(QStringLiteral("direct-port"));
    m_port->setPlaceholderText(QStringLiteral("5900"));
    m_port->setFixedWidth(100);
    column->addWidget(new SettingsField(localized(QStringLiteral("remote.port")), m_port, this));
    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("direct-user"));
    column->addWidget(new SettingsField(localized(QStringLiteral("remote.username")), m_user, this));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("direct-password"));
    m_password->setEchoMode(QLineEdit::Password);
    column->addWidget(new SettingsField(localized(QStringLiteral("remote.password")), m_password, this));
    m_save = new QCheckBox(localized(QStringLiteral("remote.savePasswordInKeychainShort")), this);
    m_save->setObjectName(QStringLiteral("direct-save"));
    m_save->setFont(SettingsFonts::sized(this, 11));
    // Saving to the keychain starts on; connectToDirectHost reports the box's state through
    // connectStarted.
    m_save->setChecked(true);
    column->addWidget(m_save);

    // The colour is given as a function of the palette, so the red follows palette changes; the
    // label stays hidden until a host is refused or a started connection fails.
    m_error = new SettingsLabel({}, SettingsFonts::sized(this, 11), [](const QPalette &p) { return Palette::red().resolve(p); },
                                this);
    m_error->setObjectName(QStringLiteral("direct-error"));
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);

    // One line where there is room, Connect at its end; wrapped where a
    // language's labels run long.
    auto *buttons = new FlowLayout(6);
    m_handOff = new SymbolPushButton(QStringLiteral("rectangle.on.rectangle"), localized(QStringLiteral("remote.openInScreenSharing")), this);
    m_handOff->setObjectName(QStringLiteral("direct-hand-off"));
    m_handOff->setToolTip(localized(QStringLiteral("remote.openInScreenSharingTooltip")));
    m_connect = new SymbolPushButton(QStringLiteral("play.circle"), localized(QStringLiteral("remote.connect")), this);
    m_connect->setObjectName(QStringLiteral("direct-connect"));
    m_connect->setDefault(true);
    m_diagnose = new DiagnoseButton(this);
    m_diagnose->setObjectName(QStringLiteral("direct-diagnose"));
    buttons->addWidget(m_handOff);
    buttons->addWidget(m_diagnose);
    // Connect is added as the trailing widget so it stays at the end of the line when the flow
    // layout wraps.
    buttons->addTrailingWidget(m_connect);
    column->addLayout(buttons);

    connect(m_handOff, &QPushButton::clicked, this, &DirectConnectForm::openDirectInNativeViewer);
    connect(m_connect, &QPushButton::clicked, this, &DirectConnectForm::connectToDirectHost);
    connect(m_diagnose, &QPushButton::clicked, this, &DirectConnectForm::diagnoseDirect);
    // Return in any field connects, as the form's default action.
    for (QLineEdit *field : {m_host, m_port, m_user, m_password})
        connect(field, &QLineEdit::returnPressed, this, [this] {
            // Return obeys the same rule as the button: it does nothing while Connect is disabled.
            if (m_connect->isEnabled())
                connectToDirectHost();
        });
    // Editing the host hides a shown refusal or failure, since that message was about the earlier
    // text.
    connect(m_host, &QLineEdit::textChanged, this, [this] {
        m_error->hide();
        updateButtons();
    });
    connect(m_port, &QLineEdit::textChanged, this, &DirectConnectForm::updateButtons);
    // Every session state change arrives here; showOutcome ignores them unless a Connect of this
    // form is waiting.
    connect(&manager.session(), &VNCSession::stateChanged, this, &DirectConnectForm::showOutcome);
    updateButtons();
}

QString DirectConnectForm::trimmedHost() const
{
    return m_host->text().trimmed();
}

quint16 DirectConnectForm::port() const
{
    return PortText::parse(m_port->text());
}

QString DirectConnectForm::error() const
{
    return m_error->isVisible() ? m_error->text() : QString();
}

// Connect and the hand-off need only a non-empty trimmed host; its syntax is checked when pressed.
// Diagnose shows busy only when the running diagnosis's key equals the key of these fields, and it
// is disabled while any diagnosis runs, so a run started from another button leaves it off but not
// busy.
void DirectConnectForm::updateButtons()
{
    const bool any = !trimmedHost().isEmpty();
    m_handOff->setEnabled(any);
    m_connect->setEnabled(any);
    const QString key = DiagnoseTarget::directKey(trimmedHost(), m_port->text());
    m_diagnose->setBusy(m_diagnosingKey && *m_diagnosingKey == key);
    m_diagnose->setEnabled(any && !m_diagnosingKey);
}

void DirectConnectForm::setDiagnosingKey(const std::optional<QString> &key)
{
    m_diagnosingKey = key;
    updateButtons();
}

void DirectConnectForm::diagnoseDirect()
{
    // Repeats the button's enabling rule, for calls that do not come from a click.
    if (trimmedHost().isEmpty() || m_diagnosingKey)
        return;
    Q_EMIT diagnoseRequested(DiagnoseTarget::direct(trimmedHost(), m_port->text()),
                             DiagnoseTarget::directKey(trimmedHost(), m_port->text()));
}

bool DirectConnectForm::checkHost()
{
    const QString why = HostSyntax::problem(trimmedHost());
    // HostSyntax::problem returns an empty reason for an acceptable host; the text is then
    // cleared, so error() reads empty too.
    m_error->setText(why.isEmpty() ? QString() : localized(QStringLiteral("remote.optimize.invalidHost"), {why}));
    m_error->setVisible(!why.isEmpty());
    return why.isEmpty();
}

void DirectConnectForm::connectToDirectHost()
{
    if (trimmedHost().isEmpty() || !checkHost())
        return;
    // The host goes trimmed and the port parsed, while the user name and password go exactly as
    // typed.
    m_manager.connectDirect(trimmedHost(), port(), m_user->text(), m_password->text(), m_save->isChecked());
    // From here, the first settled session state that arrives is taken as this Connect's outcome.
    m_awaitingOutcome = true;
    // The password is cleared once it has been handed to the manager, whether or not it is saved.
    m_password->clear();
    Q_EMIT connectStarted(m_save->isChecked());
}

void DirectConnectForm::showOutcome(const RemoteSessionState &state)
{
    using Kind = RemoteSessionState::Kind;
    // Connecting and authenticating are in-between states; the first other state settles the
    // outcome and clears the flag, so later changes are ignored until the next Connect.
    if (!m_awaitingOutcome || state.kind() == Kind::connecting || state.kind() == Kind::authenticating)
        return;
    m_awaitingOutcome = false;
    // Only an error is shown, and not one from a refused login, since a new login is asked for
    // instead.
    if (state.kind() != Kind::error || m_manager.session().lastFailureWasAuth())
        return;
    m_error->setText(state.text());
    m_error->show();
    // The failure is also announced, not only shown under the form.
    Announcement::tell(this, state.text());
}

void DirectConnectForm::openDirectInNativeViewer()
{
    if (trimmedHost().isEmpty() || !checkHost())
        return;
    const QString user = m_user->text();
    // An empty user name is passed as no user at all; the callback reports through handedOff
    // whether the viewer opened.
    NativeViewerLaunch::open(trimmedHost(), port(), user.isEmpty() ? std::nullopt : std::optional<QString>(user), this,
                             [this](bool opened) { Q_EMIT handedOff(opened); });
}
