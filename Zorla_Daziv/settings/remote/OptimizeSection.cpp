/*
 * Builds the Optimize tab: pick a computer (a listed peer or a typed host), an SSH user and a
 * target resolution, then optimize or restore the remote's display over SSH. Picking a peer fills
 * the host field, from its stored address for a direct peer or from a name lookup otherwise, and
 * that field's trimmed text is what every check and every run uses. Each change of host or user
 * goes to SshKeyCheck, whose state changes call updateControls again; Apply is enabled only for
 * valid fields, a remote the key check accepts and no run in progress. A run's result becomes
 * either a green status line or a red error box.
 */
#include "settings/remote/OptimizeSection.h"

#include "l10n/TextLookup.h"
#include "platform/AppSettings.h"
#include "platform/Diagnostics.h"
#include "platform/HostSyntax.h"
#include "platform/SshCommandLine.h"
#include "remote/RemoteSessionManager.h"
#include "settings/SettingsField.h"
#include "settings/SettingsLabel.h"
#include "settings/remote/DiagnoseTarget.h"
#include "settings/remote/OptimizeTarget.h"
#include "settings/remote/SshSetupHelp.h"
#include "widgets/LeftToRight.h"
#include "widgets/Palette.h"
#include "widgets/SymbolLabel.h"
#include "widgets/SymbolPushButton.h"
#include "widgets/TintedBox.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Component tag under which this section's lookup steps are written to the diagnostics log.
constexpr char16_t optimizeComponent[] = u"RemoteSettings";
// Apply's symbol switches between this idle one and the busy one below while a run is in progress.
const QString idleSymbol = QStringLiteral("arrow.down.left.and.arrow.up.right.square");
const QString busySymbol = QStringLiteral("ellipsis.circle");

QColor red(const QPalette &palette)
{
    return Palette::red().resolve(palette);
}

QColor orange(const QPalette &palette)
{
    return Palette::orange().resolve(palette);
}

QColor green(const QPalette &palette)
{
    return Palette::green().resolve(palette);
}

// Each problem label starts empty and hidden; updateControls fills and shows it only when there is
// a reason.
SettingsLabel *problemLabel(const char *name, QWidget *parent)
{
    auto *label = new SettingsLabel({}, SettingsFonts::sized(parent, 11), red, parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->hide();
    return label;
}

// A symbol and a line of text in one colour, the symbol at the text's size.
QWidget *symbolRow(const QString &symbol, SettingsLabel *text, SettingsLabel::ColorOf color, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The symbol's colour is computed from its own widget's palette with the same colour function
    // as the text, so both change together.
    layout->addWidget(new SymbolLabel(symbol, 11, [color](const QWidget *w) { return color(w->palette()); }, row), 0, Qt::AlignTop);
    text->setParent(row);
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    return row;
}

// A column of a field's widgets with no widget of its own: the field's
// label and its menu are then siblings, and only a sibling label names a
// menu to a screen reader (a menu's own name is its value).
QVBoxLayout *stack()
{
    // Returns a layout with no parent; SettingsField receives it as the field's content.
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    return layout;
}

// Unlike stack, wraps the layout in its own panel and hands the layout back through the
// out-parameter.
QWidget *column(QWidget *parent, QVBoxLayout **layout)
{
    auto *panel = new QWidget(parent);
    *layout = new QVBoxLayout(panel);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(4);
    return panel;
}

} // namespace

OptimizeSection::OptimizeSection(RemoteSessionManager &manager, RemoteOptimization runner, const QString &defaultUser,
                                 QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_runner(runner)
    , m_keyCheck(new SshKeyCheck(std::move(runner), this))
{
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(8);
    auto *description = new SettingsLabel(localized(QStringLiteral("remote.optimize.description")), SettingsFonts::sized(this, 11),
                                          SettingsLabel::tertiary(), this);
    description->setWordWrap(true);
    main->addWidget(description);

    // The computer: a listed peer or a typed host.
    QVBoxLayout *hostColumn = stack();
    m_picker = new QComboBox(this);
    m_picker->setObjectName(QStringLiteral("optimize-host-picker"));
    // Long peer names are cut in the closed menu rather than widening the tab.
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_picker->setMinimumContentsLength(24);
    m_picker->setMaximumWidth(320);
    m_picker->setAccessibleName(localized(QStringLiteral("remote.optimize.host")));
    hostColumn->addWidget(m_picker, 0, Qt::AlignLeft);
    m_host = new QLineEdit(this);
    m_host->setObjectName(QStringLiteral("optimize-host"));
    LeftToRight::keep(m_host);
    // Each example address whole, in its own order, in any language.
    m_host->setPlaceholderText(localized(QStringLiteral("remote.optimize.hostPlaceholder"),
                                         {LeftToRight::isolated(QStringLiteral("host.example.com")),
                                          LeftToRight::isolated(QStringLiteral("192.168.1.20"))}));
    m_host->setAccessibleName(localized(QStringLiteral("remote.host")));
    hostColumn->addWidget(m_host);
    // A looked-up address comes from the network: shown as plain text.
    m_resolved = new SettingsLabel({}, SettingsFonts::mono(10), SettingsLabel::tertiary(), this);
    m_resolved->setObjectName(QStringLiteral("optimize-resolved-host"));
    m_resolved->setElided(true);
    hostColumn->addWidget(m_resolved);
    m_hostProblem = problemLabel("optimize-host-problem", this);
    hostColumn->addWidget(m_hostProblem);
    // The field's label is tied to the picker, so the label leads to the menu rather than to the
    // host entry.
    auto *hostField = new SettingsField(localized(QStringLiteral("remote.optimize.host")), hostColumn, this);
    hostField->setBuddy(m_picker);
    main->addWidget(hostField);

    QVBoxLayout *userColumn = nullptr;
    QWidget *userBox = column(this, &userColumn);
    m_user = new QLineEdit(defaultUser, userBox);
    m_user->setObjectName(QStringLiteral("optimize-user"));
    // A sample login name, the same in every language.
    m_user->setPlaceholderText(QStringLiteral("ana"));
    m_user->setMaximumWidth(240);
    userColumn->addWidget(m_user, 0, Qt::AlignLeft);
    m_userProblem = problemLabel("optimize-user-problem", userBox);
    userColumn->addWidget(m_userProblem);
    auto *userField = new SettingsField(localized(QStringLiteral("remote.optimize.sshUser")), userBox, this);
    userField->setBuddy(m_user);
    main->addWidget(userField);

    QVBoxLayout *targetColumn = stack();
    m_target = new QComboBox(this);
    m_target->setObjectName(QStringLiteral("optimize-target"));
    m_target->setMaximumWidth(320);
    m_target->setAccessibleName(localized(QStringLiteral("remote.optimize.targetResolution")));
    for (const OptimizeTarget::Resolution resolution : OptimizeTarget::all())
        m_target->addItem(OptimizeTarget::label(resolution), OptimizeTarget::rawValue(resolution));
    // A stored text that names no target leaves the menu without a choice.
    m_target->setCurrentIndex(m_target->findData(OptimizeTarget::storedRaw()));
    targetColumn->addWidget(m_target, 0, Qt::AlignLeft);
    auto *targetHint = new SettingsLabel(localized(QStringLiteral("remote.optimize.targetResolutionHint")), SettingsFonts::sized(this, 10),
                                         SettingsLabel::tertiary(), this);
    targetHint->setWordWrap(true);
    targetColumn->addWidget(targetHint);
    auto *targetField = new SettingsField(localized(QStringLiteral("remote.optimize.targetResolution")), targetColumn, this);
    // The label leads to the resolution menu.
    targetField->setBuddy(m_target);
    main->addWidget(targetField);

    m_verified = symbolRow(QStringLiteral("checkmark.shield.fill"),
                           new SettingsLabel(localized(QStringLiteral("remote.optimize.sshVerified")), SettingsFonts::sized(this, 11), green, this),
                           green, this);
    m_verified->setObjectName(QStringLiteral("optimize-ssh-verified"));
    main->addWidget(m_verified);
    m_unsupportedLabel = new SettingsLabel({}, SettingsFonts::sized(this, 11), orange, this);
    m_unsupported = symbolRow(QStringLiteral("exclamationmark.triangle.fill"), m_unsupportedLabel, orange, this);
    m_unsupported->setObjectName(QStringLiteral("optimize-unsupported"));
    main->addWidget(m_unsupported);
    m_setupHelp = new SshSetupHelp(this);
    main->addWidget(m_setupHelp);

    auto *applyRow = new QHBoxLayout;
    applyRow->setSpacing(8);
    m_apply = new SymbolPushButton(idleSymbol, localized(QStringLiteral("remote.optimize.applyButton")), this);
    m_apply->setObjectName(QStringLiteral("optimize-apply"));
    m_apply->setDefault(true);
    applyRow->addWidget(m_apply);
    applyRow->addStretch(1);
    main->addLayout(applyRow);

    m_statusLabel = new SettingsLabel({}, SettingsFonts::sized(this, 11), green, this);
    m_statusLabel->setObjectName(QStringLiteral("optimize-status"));
    m_statusRow = symbolRow(QStringLiteral("checkmark.circle.fill"), m_statusLabel, green, this);
    main->addWidget(m_statusRow);

    // The error text holds ssh's own words: plain text, selectable to copy.
    m_errorBox = new TintedBox(Palette::red(), 0.08, 4, this);
    m_errorBox->setObjectName(QStringLiteral("optimize-error"));
    auto *errorLayout = new QHBoxLayout(m_errorBox);
    errorLayout->setContentsMargins(6, 6, 6, 6);
    m_errorLabel = new SettingsLabel({}, SettingsFonts::sized(this, 11), red, m_errorBox);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    errorLayout->addWidget(m_errorLabel);
    main->addWidget(m_errorBox);

    // The peer count is taken after the first fill, so a later peersChanged that keeps the count
    // does not trigger an automatic pick.
    fillPicker();
    m_peerCount = m_manager.peers().size();

    // activated fires only for a choice made by the user, not for setCurrentIndex, so fillPicker,
    // selectPeer and selectDirect do not loop back here.
    connect(m_picker, &QComboBox::activated, this, &OptimizeSection::pickerActivated);
    connect(m_host, &QLineEdit::textChanged, this, &OptimizeSection::credentialsChanged);
    connect(m_user, &QLineEdit::textChanged, this, &OptimizeSection::credentialsChanged);
    for (QLineEdit *field : {m_host, m_user})
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (m_apply->isEnabled())
                applyOptimization();
        });
    // Only what the user picks is stored.
    connect(m_target, &QComboBox::activated, this,
            [this](int index) { AppSettings::setValue(Preferences::vncOptimizeTarget, m_target->itemData(index).toString()); });
    connect(m_apply, &QPushButton::clicked, this, &OptimizeSection::applyOptimization);
    connect(m_keyCheck, &SshKeyCheck::stateChanged, this, &OptimizeSection::updateControls);
    // The picker is refilled on every change, but an automatic pick is tried only when the count
    // changes; a peer that is only renamed does not trigger one.
    connect(&m_manager, &RemoteSessionManager::peersChanged, this, [this] {
        fillPicker();
        const qsizetype count = m_manager.peers().size();
        if (count != m_peerCount) {
            m_peerCount = count;
            autoSelectOptimizePeer();
        }
    });
    updateControls();
}

void OptimizeSection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Every time the tab is shown, an automatic pick is tried and the key is checked again for the
    // current host and user.
    autoSelectOptimizePeer();
    checkSSHKeyAuth();
}

QString OptimizeSection::trimmedHost() const
{
    return m_host->text().trimmed();
}

QString OptimizeSection::trimmedUser() const
{
    return m_user->text().trimmed();
}

void OptimizeSection::checkSSHKeyAuth()
{
    m_keyCheck->check(trimmedHost(), trimmedUser());
}

void OptimizeSection::fillPicker()
{
    // Silences the picker while it is emptied and rebuilt, so nothing connected sees the index
    // changes in between.
    const QSignalBlocker quiet(m_picker);
    m_picker->clear();
    bool chosenListed = false;
    // Peer names come from the network: a combo box shows them as plain text.
    for (const RemotePeer &peer : m_manager.peers()) {
        m_picker->addItem(peer.name, peer.id);
        // Notes whether the chosen peer is still listed, to clear the choice below if it is gone.
        chosenListed = chosenListed || (m_selection && peer.id == *m_selection);
    }
    if (m_picker->count() > 0)
        m_picker->insertSeparator(m_picker->count());
    m_picker->addItem(localized(QStringLiteral("remote.diagnose.target.direct")), DiagnoseTarget::directChoice());
    // A chosen peer that left the list can no longer be shown: its address
    // stays in the host field, to be used or edited.
    if (m_selection && !chosenListed) {
        m_selection.reset();
        selectionChanged();
    }
    // Shows the chosen peer again, or the typed-host entry when no peer is chosen.
    m_picker->setCurrentIndex(m_selection ? m_picker->findData(*m_selection) : m_picker->findData(DiagnoseTarget::directChoice()));
}

void OptimizeSection::pickerActivated(int index)
{
    const QVariant value = m_picker->itemData(index);
    // Peer entries carry the peer's QUuid; any other data is taken as the typed-host entry.
    if (value.typeId() == QMetaType::QUuid)
        selectPeer(value.toUuid());
    else
        selectDirect();
}

void OptimizeSection::selectPeer(const QUuid &id)
{
    // Picking the peer already chosen does nothing, so its host is not looked up again.
    if (m_selection == id)
        return;
    m_selection = id;
    m_picker->setCurrentIndex(m_picker->findData(id));
    selectionChanged();
}

void OptimizeSection::selectDirect()
{
    // Already on the typed host: nothing changes.
    if (!m_selection)
        return;
    m_selection.reset();
    m_picker->setCurrentIndex(m_picker->findData(DiagnoseTarget::directChoice()));
    selectionChanged();
}

void OptimizeSection::autoSelectOptimizePeer()
{
    // Picks only while nothing is chosen and the host field is empty, so it never overrides a
    // choice or typing. It takes the first listed peer with both a stored hostname and port; a
    // peer with a hostname but no port is skipped.
    if (m_selection || !m_host->text().isEmpty())
        return;
    for (const RemotePeer &peer : m_manager.peers())
        if (peer.hostname && peer.port) {
            selectPeer(peer.id);
            return;
        }
}

void OptimizeSection::selectionChanged()
{
    // The controls are updated at once for the new choice; setting the host below updates them
    // again through textChanged.
    updateControls();
    // The typed-host entry keeps the last address, ready to be edited.
    if (!m_selection)
        return;
    for (const RemotePeer &peer : m_manager.peers())
        if (peer.id == *m_selection) {
            // The old address is cleared first, so it is neither checked nor used while the new
            // peer's address is found.
            setHost({});
            resolvePeer(peer);
            return;
        }
}

void OptimizeSection::resolvePeer(const RemotePeer &peer)
{
    // A peer of a direct connection is reached at its stored address: its
    // name is no service name, and anyone could advertise one like it.
    if (RemoteSessionManager::isDirectPeer(peer)) {
        Diagnostics::log(optimizeComponent, QStringLiteral("optimize: direct peer, using its stored address %1 (port %2)")
                                        .arg(*peer.hostname)
                                        .arg(*peer.port));
        setHost(*peer.hostname);
        return;
    }
    // The lookup answers later; the peer is captured by value, and the section is passed as the
    // context of the callback.
    m_manager.resolveToIP(peer.name, this, [this, peer](std::optional<ResolveConnect::Resolved> found) {
        // The user picked another entry meanwhile.
        if (m_selection != peer.id)
            return;
        if (found) {
            Diagnostics::log(optimizeComponent, QStringLiteral("optimize: %1 resolved to %2").arg(peer.name, found->host));
            setHost(found->host);
            return;
        }
        // When the lookup finds nothing, the peer's stored address is used if it has both a
        // hostname and a port.
        if (peer.hostname && peer.port) {
            Diagnostics::log(optimizeComponent, QStringLiteral("optimize: resolveToIP returned nil — using the stored address %1 (port %2)")
                                            .arg(*peer.hostname)
                                            .arg(*peer.port));
            setHost(*peer.hostname);
            return;
        }
        // The host field then stays empty, and Apply stays off.
        Diagnostics::log(optimizeComponent, QStringLiteral("optimize: resolveToIP returned nil and %1 has no stored address").arg(peer.name));
    });
}

void OptimizeSection::setHost(const QString &host)
{
    // setText emits textChanged, which runs credentialsChanged, so a peer's address reaches the
    // key check like typed text.
    m_host->setText(host);
}

void OptimizeSection::credentialsChanged()
{
    // The key check hears every change of host or user; its state changes come back through
    // updateControls.
    m_keyCheck->fieldsChanged(trimmedHost(), trimmedUser());
    updateControls();
}

bool OptimizeSection::canApply() const
{
    const QString host = trimmedHost();
    const QString user = trimmedUser();
    // Both fields must be non-empty and valid for SSH, the key check must accept the remote, and
    // no run may be in progress; for example, a host of "host.example.com" with an empty user
    // keeps Apply off.
    return !m_busy && !host.isEmpty() && !user.isEmpty() && SshCommandLine::isValidHost(host) && SshCommandLine::isValidUser(user)
        && m_keyCheck->remoteCanBeOptimized();
}

void OptimizeSection::applyOptimization()
{
    if (!canApply())
        return;
    const QString host = trimmedHost();
    const QString user = trimmedUser();
    // The target comes from the stored setting, which the resolution menu writes each time the
    // user picks from it.
    const OptimizeTarget::Resolution target = OptimizeTarget::stored();
    // The busy flag is set and the last status and error are cleared before the run starts, so
    // Apply turns off and nothing old stays shown.
    m_busy = true;
    m_status.reset();
    m_error.reset();
    updateControls();
    Q_EMIT busyChanged(true);
    const std::optional<int> width = OptimizeTarget::width(target);
    // A target with no width means restoring the remote's native resolution instead of optimizing.
    const bool restore = !width;
    // Answers only while this section exists; the host, user and width are
    // the ones of this press, whatever is typed meanwhile.
    auto done = [this, restore](const RemoteOptimization::Result &result) { finishApply(restore, result); };
    if (restore)
        m_runner.restoreNative(host, user, this, done);
    else
        m_runner.optimize(host, user, *width, this, done);
}

void OptimizeSection::finishApply(bool restore, const RemoteOptimization::Result &result)
{
    // An Output becomes the status line with the trimmed standard output filled into it; any other
    // result is an Error, whose description fills the error box.
    if (const auto *output = std::get_if<RemoteOptimization::Output>(&result))
        m_status = localized(restore ? QStringLiteral("remote.optimize.restored") : QStringLiteral("remote.optimize.optimized"),
                             {output->standardOutput.trimmed()});
    else
        m_error = std::get<RemoteOptimization::Error>(result).description();
    // The busy flag is cleared only after the result is stored, so the update below shows it and
    // Apply can be pressed again.
    m_busy = false;
    updateControls();
    Q_EMIT busyChanged(false);
}

void OptimizeSection::updateControls()
{
    const QString host = trimmedHost();
    const QString user = trimmedUser();
    const bool direct = !m_selection;
    // The host entry is shown only for a typed host; with a peer chosen, its address appears in
    // the read-only label below instead, and only once it is known.
    m_host->setVisible(direct);
    m_resolved->setText(host);
    m_resolved->setVisible(!direct && !host.isEmpty());

    // An empty host or user shows no problem; it only keeps Apply off.
    const QString hostWhy = host.isEmpty() ? QString() : HostSyntax::problem(host);
    m_hostProblem->setText(hostWhy.isEmpty() ? QString() : localized(QStringLiteral("remote.optimize.invalidHost"), {hostWhy}));
    m_hostProblem->setVisible(!hostWhy.isEmpty());
    const bool userBad = !user.isEmpty() && !SshCommandLine::isValidUser(user);
    m_userProblem->setText(userBad ? localized(QStringLiteral("remote.optimize.invalidUser"), {user}) : QString());
    m_userProblem->setVisible(userBad);

    // A verified key shows the verified row; any other state shows the setup help instead.
    const bool verified = m_keyCheck->state() == SshKeyCheck::State::verified;
    m_verified->setVisible(verified);
    m_setupHelp->setVisible(!verified);
    // Shown only after verification, when the remote cannot be optimized; the message names the
    // remote's system.
    const bool unsupported = verified && !m_keyCheck->remoteCanBeOptimized();
    m_unsupportedLabel->setText(unsupported ? localized(QStringLiteral("remote.optimize.notMacOS"), {m_keyCheck->remoteSystem()})
                                            : QString());
    m_unsupported->setVisible(unsupported);
    // The setup help gets the current host and user on every update.
    m_setupHelp->setFields(host, user);

    // The busy state shows in Apply's symbol and in its accessible description.
    m_apply->setSymbol(m_busy ? busySymbol : idleSymbol);
    m_apply->setAccessibleDescription(m_busy ? localized(QStringLiteral("remote.optimize.applying")) : QString());
    m_apply->setEnabled(canApply());
    m_statusLabel->setText(m_status.value_or(QString()));
    m_statusRow->setVisible(m_status.has_value());
    // ssh's own output ends with a line end, which would show as a blank line.
    m_errorLabel->setText(m_error.value_or(QString()).trimmed());
    m_errorBox->setVisible(m_error.has_value());
}
