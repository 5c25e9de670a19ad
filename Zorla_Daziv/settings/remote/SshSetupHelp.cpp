/*
 * Builds the setup help box and works out its ssh-copy-id line. command checks the user and the
 * host separately; any value that fails its check becomes a placeholder, and the Command is marked
 * as an example. setFields puts that line in the label and shows the example hint only for an
 * example. The constructor calls setFields with empty values, so the box starts with both
 * placeholders and the hint shown.
 */
#include "settings/remote/SshSetupHelp.h"

#include "l10n/TextLookup.h"
#include "platform/SshCommandLine.h"
#include "settings/CopyConfirmation.h"
#include "settings/SettingsLabel.h"
#include "widgets/Palette.h"
#include "widgets/SymbolLabel.h"
#include "widgets/SymbolPushButton.h"

#include <QHBoxLayout>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// The same grey for both appearances of the tint.
DynamicColor grey()
{
    return {SystemColors::gray(), SystemColors::gray()};
}

// Plain words stay as they are; anything a shell could read otherwise (an
// internationalised host name, say) goes in single quotes.
QString shellWord(const QString &text)
{
    static const QRegularExpression plain(QStringLiteral("\\A[A-Za-z0-9._@:%+=/-]+\\z"));
    return plain.match(text).hasMatch() ? text : SshCommandLine::singleQuoted(text);
}

} // namespace

SshSetupHelp::Command SshSetupHelp::command(const QString &host, const QString &user)
{
    const bool userOk = !user.isEmpty() && SshCommandLine::isValidUser(user);
    const bool hostOk = !host.isEmpty() && SshCommandLine::isValidHost(host);
    const QString destination = (userOk ? user : QStringLiteral("<user>")) + QLatin1Char('@') + (hostOk ? host : QStringLiteral("<host>"));
    // Placeholder lines skip shellWord, so "<user>" and "<host>" show as written rather than in
    // quotes. For example, an empty user with the host "mac.local" gives "ssh-copy-id
    // <user>@mac.local", marked as an example.
    if (!userOk || !hostOk)
        return {QStringLiteral("ssh-copy-id ") + destination, true};
    // User and host are quoted together as one word when either needs it.
    return {QStringLiteral("ssh-copy-id ") + shellWord(destination), false};
}

SshSetupHelp::SshSetupHelp(QWidget *parent)
    : TintedBox(grey(), 0.05, 6, parent)
{
    setObjectName(QStringLiteral("optimize-setup-help"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(new SymbolLabel(QStringLiteral("info.circle"), 11,
                                        [](const QWidget *w) { return SystemColors::secondary(w->palette()); }, this));
    auto *title = new SettingsLabel(localized(QStringLiteral("remote.optimize.setupTitle")), SettingsFonts::sized(this, 11, QFont::DemiBold),
                                    SettingsLabel::secondary(), this);
    title->setWordWrap(true);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    auto *body = new SettingsLabel(localized(QStringLiteral("remote.optimize.setupBody")), SettingsFonts::sized(this, 11),
                                   SettingsLabel::tertiary(), this);
    body->setWordWrap(true);
    column->addWidget(body);

    auto *commandRow = new QHBoxLayout;
    commandRow->setSpacing(6);
    auto *commandBox = new TintedBox(grey(), 0.10, 4, this);
    auto *commandLayout = new QHBoxLayout(commandBox);
    commandLayout->setContentsMargins(8, 5, 8, 5);
    m_command = new SettingsLabel({}, SettingsFonts::mono(11), SettingsLabel::primary(), commandBox);
    m_command->setObjectName(QStringLiteral("optimize-setup-command"));
    m_command->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A long host name wraps anywhere rather than widening the pane.
    m_command->setWordWrap(true);
    // An ignored horizontal hint lets the layout give the label any width, so the wrapped text
    // never sets the box's width.
    m_command->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    commandLayout->addWidget(m_command);
    commandRow->addWidget(commandBox, 1);
    m_copy = new SymbolPushButton(QStringLiteral("doc.on.doc"), {}, this);
    m_copy->setObjectName(QStringLiteral("optimize-copy-command"));
    m_copy->setToolTip(localized(QStringLiteral("remote.optimize.copyCommand")));
    m_copy->setAccessibleName(m_copy->toolTip());
    // The line as it reads now, which is the line shown.
    connect(m_copy, &QAbstractButton::clicked, this, [this] { CopyConfirmation::copyText(m_command->text()); });
    commandRow->addWidget(m_copy, 0, Qt::AlignVCenter);
    column->addLayout(commandRow);

    m_exampleHint = new SettingsLabel(localized(QStringLiteral("remote.optimize.setupExampleHint")), SettingsFonts::sized(this, 10),
                                      SettingsLabel::tertiary(), this);
    m_exampleHint->setObjectName(QStringLiteral("optimize-setup-example"));
    m_exampleHint->setWordWrap(true);
    column->addWidget(m_exampleHint);
    // Empty fields give both placeholders, so the hint shows from the start.
    setFields({}, {});
}

void SshSetupHelp::setFields(const QString &host, const QString &user)
{
    const Command c = command(host, user);
    m_command->setText(c.text);
    m_command->setAccessibleName(c.text);
    m_exampleHint->setVisible(c.example);
}

QString SshSetupHelp::commandText() const
{
    return m_command->text();
}

bool SshSetupHelp::showsExampleHint() const
{
    // isHidden reads the label's own flag, so the answer holds even before the box itself is
    // shown.
    return !m_exampleHint->isHidden();
}
