/*
 * Builds the General pane as a column of five sections, each from its own builder, and wires every
 * control so a change goes straight to the manager or stored preference that owns the value. The
 * managers come from the SettingsContext and any may be null. Where the appearance, language or
 * login-item manager is null, its control is shown unconnected. An unavailable login item or an
 * updater without a feed makes its control inert with a spoken reason. Manager signals flow back
 * into the controls, with QSignalBlocker stopping them from looping back. The projects folder can
 * be typed or picked, and both routes store into the same preference.
 */
#include "settings/general/GeneralSettingsTab.h"

#include "app/AppearanceManager.h"
#include "app/AppearanceMode.h"
#include "app/LoginItemManager.h"
#include "l10n/FormattedTexts.h"
#include "l10n/LanguageManager.h"
#include "l10n/TextLookup.h"
#include "platform/AppSettings.h"
#include "settings/HealthIntervals.h"
#include "settings/SettingsField.h"
#include "settings/SettingsLabel.h"
#include "settings/SettingsSection.h"
#include "settings/general/AppVersion.h"
#include "support/UpdateManager.h"
#include "widgets/ChoiceComboBox.h"
#include "widgets/InertControl.h"
#include "widgets/OneWindow.h"
#include "widgets/SegmentedPicker.h"
#include "widgets/SwitchToggle.h"
#include "widgets/SymbolButton.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Makes a wrapped, caption-sized, tertiary-coloured label from a localized key; the projects and
// health sections use it for their help text under the field.
SettingsLabel *helpLine(const QString &key, QWidget *parent)
{
    auto *label = new SettingsLabel(localized(key), SettingsFonts::caption(parent), SettingsLabel::tertiary(), parent);
    label->setWordWrap(true);
    return label;
}

// A switch with a second line under its title.
QWidget *describedSwitch(SwitchToggle *toggle, const QString &descriptionKey, QWidget *parent)
{
    // A zero-margin column with 2 px spacing: the switch on top, left-aligned, and the wrapped
    // secondary caption below it.
    auto *panel = new QWidget(parent);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(toggle, 0, Qt::AlignLeft);
    auto *description = new SettingsLabel(localized(descriptionKey), SettingsFonts::caption(parent),
                                          SettingsLabel::secondary(), panel);
    description->setWordWrap(true);
    // Under the title, not under the switch.
    description->setContentsMargins(36, 0, 0, 0);
    // The switch carries the caption as its accessible description, so a screen reader speaks it
    // along with the title.
    toggle->setAccessibleDescription(description->text());
    column->addWidget(description);
    return panel;
}

} // namespace

GeneralSettingsTab::GeneralSettingsTab(const SettingsContext &context, QWidget *parent)
    : SettingsPane(parent)
    , m_context(context)
{
    // Sections are stacked in this fixed order under the pane's title, 16 px apart.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new SettingsLabel(localized(QStringLiteral("settings.general")), SettingsFonts::title2(this),
                                        SettingsLabel::primary(), this));
    column->addWidget(appearanceSection());
    column->addWidget(startupSection());
    column->addWidget(updatesSection());
    column->addWidget(projectsSection());
    column->addWidget(healthSection());
}

QWidget *GeneralSettingsTab::appearanceSection()
{
    auto *section = new SettingsSection(localized(QStringLiteral("settings.appearance")), this);
    QList<SegmentedPicker::Option> modes;
    // One segment per appearance mode, showing its display name and carrying its raw string value;
    // the picker reports that raw value back when a segment is activated.
    for (AppearanceMode mode : AppearanceModes::allCases())
        modes.append({AppearanceModes::displayName(mode), AppearanceModes::rawValue(mode)});
    auto *theme = new SegmentedPicker(modes, 250, section);
    theme->setObjectName(QStringLiteral("general-theme"));
    // With no appearance manager, the picker gets no current value and no connections.
    if (AppearanceManager *appearance = m_context.appearance) {
        theme->setCurrentValue(AppearanceModes::rawValue(appearance->mode()));
        // A pick turns the raw string back into a mode and hands it to the manager.
        connect(theme, &SegmentedPicker::activated, this, [appearance](const QVariant &raw) {
            appearance->setMode(AppearanceModes::fromRawValue(raw.toString()));
        });
        // Mode changes made elsewhere move the picker too; because the picker is the connection's
        // context, the connection ends when the picker is destroyed.
        connect(appearance, &AppearanceManager::modeChanged, theme,
                [theme](AppearanceMode mode) { theme->setCurrentValue(AppearanceModes::rawValue(mode)); });
    }
    auto *themeField = new SettingsField(localized(QStringLiteral("settings.theme")), theme, section);
    // Each segment is its own button, so each one gets the field's label as its accessible
    // description.
    for (QPushButton *segment : theme->segments())
        segment->setAccessibleDescription(themeField->label()->text());
    section->addWidget(themeField);

    // Applied on Return or a pick in the list: each language rebuilds every
    // window, so the arrow keys only scan.
    auto *language = new ChoiceComboBox(section);
    language->setObjectName(QStringLiteral("general-language"));
    language->setMaximumWidth(260);
    // The display name is shown, and the language code is kept both as item data and as the item's
    // tooltip.
    for (const auto &[code, name] : LanguageManager::availableLanguages()) {
        language->addItem(name, code);
        language->setItemData(language->count() - 1, code, Qt::ToolTipRole);
    }
    if (LanguageManager *languages = m_context.languages) {
        // The stored code is looked up among the item data to choose the starting row; findData
        // returns -1 when no item carries it.
        language->setChosenIndex(language->findData(languages->selectedLanguage()));
        connect(language, &ChoiceComboBox::chosen, this, [languages, language](int index) {
            // The view builds this pane anew when the language really changes.
            languages->setSelectedLanguage(language->itemData(index).toString());
        });
    }
    section->addWidget(new SettingsField(localized(QStringLiteral("settings.language")), language, section));
    return section;
}

QWidget *GeneralSettingsTab::startupSection()
{
    auto *section = new SettingsSection(localized(QStringLiteral("settings.startup")), this);
    auto *toggle = new SwitchToggle(localized(QStringLiteral("settings.launchAtLogin")), section);
    toggle->setObjectName(QStringLiteral("general-launch-at-login"));
    toggle->setFont(SettingsFonts::sized(this, 12));
    if (LoginItemManager *loginItem = m_context.loginItem) {
        // What the autostart folder holds now, not what it held at launch.
        loginItem->refresh();
        toggle->setChecked(loginItem->isEnabled());
        // Toggled, not clicked, so a screen reader's toggle action counts;
        // the manager's own changes are shown without being sent back.
        connect(toggle, &QAbstractButton::toggled, this, [loginItem, toggle](bool on) {
            // Asks the manager for the change, then re-reads its state below.
            loginItem->setEnabled(on);
            // A failed change falls back to the real state.
            const QSignalBlocker quiet(toggle);
            toggle->setChecked(loginItem->isEnabled());
        });
        connect(loginItem, &LoginItemManager::isEnabledChanged, toggle, [toggle](bool on) {
            const QSignalBlocker quiet(toggle);
            toggle->setChecked(on);
        });
        // Login starts the installed program only; a copy run from a build
        // folder says so instead of a switch that springs back.
        // It stays in the Tab chain, inert, so that the keyboard reaches it
        // and a screen reader says why.
        if (!loginItem->isAvailable()) {
            InertControl::setReason(toggle, localized(QStringLiteral("settings.launchAtLoginNotInstalled")));
            section->addWidget(describedSwitch(toggle, QStringLiteral("settings.launchAtLoginNotInstalled"), section));
            // Returns early because the toggle already sits inside the described panel and must
            // not be added a second time.
            return section;
        }
    }
    // Reached when there is no login-item manager (the switch stays unconnected) or when the login
    // item is available.
    section->addWidget(toggle);
    return section;
}

QWidget *GeneralSettingsTab::updatesSection()
{
    auto *section = new SettingsSection(localized(QStringLiteral("updates.title")), this);
    // Without a feed nothing looks for updates: the switch shows that,
    // whatever was stored, and the stored choice is left as it is.
    UpdateManager *updates = m_context.updates && m_context.updates->hasFeed() ? m_context.updates : nullptr;
    auto *automatic = new SwitchToggle(localized(QStringLiteral("updates.automatic")), section);
    automatic->setObjectName(QStringLiteral("general-automatic-updates"));
    automatic->setFont(SettingsFonts::sized(this, 12, QFont::Medium));
    auto *check = new QPushButton(localized(QStringLiteral("updates.checkNow")), section);
    check->setObjectName(QStringLiteral("general-check-now"));
    if (updates) {
        // The stored preference sets the starting state; toggles go only to the manager's
        // setAutomaticChecks, and this pane never writes the preference itself.
        automatic->setChecked(AppSettings::value(Preferences::automaticUpdateChecks));
        connect(automatic, &QAbstractButton::toggled, updates, &UpdateManager::setAutomaticChecks);
        section->addWidget(describedSwitch(automatic, QStringLiteral("updates.automaticDesc"), section));
        // Acts exactly while the updater can start a check; inert while one
        // runs, saying so, so the focus stays on it.
        const auto follow = [check](bool canCheck) {
            InertControl::setReason(check, canCheck ? QString() : localized(QStringLiteral("updates.checkRunning")));
        };
        // Applied once for the current state, then again on every change the updater reports.
        follow(updates->canCheckForUpdates());
        connect(updates, &UpdateManager::canCheckForUpdatesChanged, check, follow);
        connect(check, &QPushButton::clicked, updates, [updates, check] {
            // The click counts only while the button looks enabled, since an inert button still
            // emits clicked.
            if (InertControl::looksEnabled(check))
                updates->checkForUpdatesByUser();
        });
    } else {
        automatic->setChecked(false);
        InertControl::setReason(automatic, localized(QStringLiteral("updates.unavailable")));
        auto *elsewhere = describedSwitch(automatic, QStringLiteral("updates.unavailable"), section);
        // findChild returns the panel's first SettingsLabel descendant, here the description line
        // that describedSwitch added; the name lets it be found later.
        elsewhere->findChild<SettingsLabel *>()->setObjectName(QStringLiteral("general-updates-unavailable"));
        section->addWidget(elsewhere);
        // Inert rather than disabled: reached by Tab, it says why.
        InertControl::setReason(check, localized(QStringLiteral("updates.unavailable")));
    }

    // The title, description and version stack on the left and take the spare width (stretch 1);
    // the Check Now button sits at the top right.
    auto *row = new QHBoxLayout;
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(new SettingsLabel(localized(QStringLiteral("updates.checkNow")),
                                       SettingsFonts::sized(this, 12, QFont::Medium), SettingsLabel::primary(), section));
    lines->addWidget(new SettingsLabel(localized(QStringLiteral("updates.checkNowDesc")), SettingsFonts::caption(this),
                                       SettingsLabel::secondary(), section));
    auto *version = new SettingsLabel(L10n::settingsCurrentVersion(appVersionString(), appBuildString()),
                                      SettingsFonts::mono(10), SettingsLabel::tertiary(), section);
    version->setObjectName(QStringLiteral("general-version"));
    // Selectable by mouse so the version and build can be copied.
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(version);
    row->addLayout(lines, 1);
    row->addWidget(check, 0, Qt::AlignTop);
    section->addLayout(row);
    return section;
}

QWidget *GeneralSettingsTab::projectsSection()
{
    auto *section = new SettingsSection(localized(QStringLiteral("settings.projects")), this);
    auto *row = new QHBoxLayout;
    // Kept as a member so chooseProjectsFolder can show the picked path.
    m_projects = new QLineEdit(section);
    m_projects->setObjectName(QStringLiteral("general-projects"));
    // The placeholder shows the preference's default while the field is empty.
    m_projects->setPlaceholderText(Preferences::projectsScanDir.defaultValue());
    m_projects->setFont(SettingsFonts::mono(12));
    // The text is set before textChanged is connected, so loading the stored value does not write
    // it back.
    m_projects->setText(AppSettings::value(Preferences::projectsScanDir));
    // Stored as typed, the empty text included; discovery reads it later.
    // Changed, not edited: a screen reader sets the text without typing.
    connect(m_projects, &QLineEdit::textChanged, this, [](const QString &text) { AppSettings::setValue(Preferences::projectsScanDir, text); });
    row->addWidget(m_projects, 1);
    auto *choose = SymbolButton::tight(QStringLiteral("folder"), 11, localized(QStringLiteral("settings.chooseFolder")),
                                         section);
    choose->setObjectName(QStringLiteral("general-choose-folder"));
    connect(choose, &QToolButton::clicked, this, &GeneralSettingsTab::chooseProjectsFolder);
    row->addWidget(choose);
    auto *field = new SettingsField(localized(QStringLiteral("settings.projectsDir")), row, section);
    // The buddy ties the field's label to the line edit.
    field->setBuddy(m_projects);
    section->addWidget(field);
    section->addWidget(helpLine(QStringLiteral("settings.projectsHelp"), section));
    return section;
}

QWidget *GeneralSettingsTab::healthSection()
{
    auto *section = new SettingsSection(localized(QStringLiteral("settings.healthChecks")), this);
    auto *interval = new SegmentedPicker(HealthIntervals::options(), 250, section);
    interval->setObjectName(QStringLiteral("general-interval"));
    // The values are seconds; a pick is stored as a double.
    interval->setCurrentValue(AppSettings::value(Preferences::defaultCheckInterval));
    connect(interval, &SegmentedPicker::activated, this,
            [](const QVariant &seconds) { AppSettings::setValue(Preferences::defaultCheckInterval, seconds.toDouble()); });
    auto *field = new SettingsField(localized(QStringLiteral("settings.defaultCheckInterval")), interval, section);
    for (QPushButton *segment : interval->segments())
        segment->setAccessibleDescription(field->label()->text());
    section->addWidget(field);
    section->addWidget(helpLine(QStringLiteral("settings.healthChecksHelp"), section));
    return section;
}

void GeneralSettingsTab::chooseProjectsFolder()
{
    // Expands a leading tilde against the home folder: "~" becomes the home path, and "~/code"
    // becomes the home path plus "/code" (mid(1) drops only the tilde).
    QString start = AppSettings::value(Preferences::projectsScanDir);
    if (start == QLatin1String("~") || start.startsWith(QLatin1String("~/")))
        start = QDir::homePath() + start.mid(1);
    // Opens at the expanded stored folder when it is an existing directory, otherwise at home. The
    // callback stores the picked path and shows it; setText then fires textChanged, which stores
    // the same value again.
    m_chooser.chooseFolder(this, localized(QStringLiteral("settings.chooseFolder")),
                           QFileInfo(start).isDir() ? start : QDir::homePath(), [this](const QString &path) {
                               AppSettings::setValue(Preferences::projectsScanDir, path);
                               m_projects->setText(path);
                           });
}
