/*
 * Builds the fixed About pane from top to bottom: a title, an identity section with a mark, the
 * app name, a version line that can be selected, and a credit line, then a section of keyboard
 * shortcut rows. shortcutRow lays out one name-and-keys pair, and both texts wrap. versionLine
 * formats the given version into the localized line, falling back to a fixed value when the
 * version is blank.
 */
#include "settings/general/AboutSettingsTab.h"

#include "l10n/TextLookup.h"
#include "settings/SettingsLabel.h"
#include "settings/SettingsSection.h"
#include "widgets/QuitKeys.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// One shortcut row: what on the left (none for another way to the row
// above), how on the right. Both wrap where a language's words run long, so
// the row is never wider than the pane.
QHBoxLayout *shortcutRow(const QString &name, const QString &how, QWidget *parent)
{
    // The name takes its own width and sits at the top. The keys get stretch 1, so a long
    // translation wraps instead of widening the pane.
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    if (!name.isEmpty()) {
        auto *left = new SettingsLabel(name, SettingsFonts::sized(parent, 12), SettingsLabel::primary(), parent);
        left->setWordWrap(true);
        row->addWidget(left, 0, Qt::AlignTop);
    }
    row->addStretch();
    auto *right = new SettingsLabel(how, SettingsFonts::mono(11), SettingsLabel::secondary(), parent);
    right->setWordWrap(true);
    right->setAlignment(Qt::AlignRight | Qt::AlignTop);
    row->addWidget(right, 1);
    return row;
}

} // namespace

AboutSettingsTab::AboutSettingsTab(const QString &version, QWidget *parent)
    : SettingsPane(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new SettingsLabel(localized(QStringLiteral("settings.about")), SettingsFonts::title2(this),
                                        SettingsLabel::primary(), this));

    auto *identity = new SettingsSection({}, this);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *mark = new SettingsLabel(QStringLiteral("\U0001F39B\uFE0F"), SettingsFonts::sized(this, 36),
                                   SettingsLabel::primary(), identity);
    mark->setAccessibleName(QString()); // decoration
    row->addWidget(mark, 0, Qt::AlignVCenter);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *name = new SettingsLabel(localized(QStringLiteral("app.title")), SettingsFonts::sized(this, 15, QFont::DemiBold),
                                   SettingsLabel::primary(), identity);
    name->setObjectName(QStringLiteral("about-name"));
    lines->addWidget(name);
    auto *versionLabel = new SettingsLabel(versionLine(version), SettingsFonts::mono(12), SettingsLabel::secondary(), identity);
    versionLabel->setObjectName(QStringLiteral("about-version"));
    // Selectable so the version can be copied from the pane.
    versionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(versionLabel);
    lines->addWidget(new SettingsLabel(localized(QStringLiteral("about.byZorlaQuib")), SettingsFonts::sized(this, 11),
                                       SettingsLabel::tertiary(), identity));
    row->addLayout(lines);
    row->addStretch();
    identity->addLayout(row);
    column->addWidget(identity);

    auto *shortcuts = new SettingsSection(localized(QStringLiteral("about.keyboardShortcuts")), this);
    shortcuts->setObjectName(QStringLiteral("about-shortcuts"));
    shortcuts->addLayout(shortcutRow(localized(QStringLiteral("about.openClosePopover")),
                                     localized(QStringLiteral("about.clickMenuBar")), shortcuts));
    shortcuts->addLayout(shortcutRow(localized(QStringLiteral("app.quit")), localized(QStringLiteral("about.rightClickQuit")),
                                     shortcuts));
    // The keys ask the same question as the tray menu's Quit.
    shortcuts->addLayout(shortcutRow(QString(),
                                     localized(QStringLiteral("about.quitKeysInPopover"),
                                               {QuitKeys::sequence().toString(QKeySequence::NativeText)}),
                                     shortcuts));
    column->addWidget(shortcuts);
}

// Whitespace is trimmed first, so " 2.1 " shows as 2.1. An empty or all-blank version shows the
// fixed "1.0.0" instead.
QString AboutSettingsTab::versionLine(const QString &version)
{
    const QString shown = version.trimmed().isEmpty() ? QStringLiteral("1.0.0") : version.trimmed();
    return localized(QStringLiteral("about.version"), {shown});
}
