/*
 * Small factories that give every sandbox section the same spacing, fonts and button behaviour.
 * Layouts from row have no parent and must be added by the caller; sectionColumn installs itself
 * on the given section.
 */
#include "settings/rules/sandbox/SandboxParts.h"

#include "l10n/TextLookup.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace SandboxParts {

SettingsLabel::ColorOf paletteColor(DynamicColor color)
{
    // The colour is copied into the lambda, so a label resolves it against whatever palette it
    // holds at each use, light or dark.
    return [color](const QPalette &palette) { return color.resolve(palette); };
}

QHBoxLayout *row(int spacing)
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QVBoxLayout *sectionColumn(QWidget *section)
{
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    return column;
}

QWidget *sectionHeader(const QString &titleKey, const QString &subtitleKey, QWidget *section)
{
    auto *panel = new QWidget(section);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    column->addWidget(new SettingsLabel(localized(titleKey), SettingsFonts::sized(section, 12, QFont::DemiBold),
                                        SettingsLabel::primary(), panel));
    // An empty key leaves the header a single title line.
    if (!subtitleKey.isEmpty()) {
        auto *subtitle =
            new SettingsLabel(localized(subtitleKey), SettingsFonts::sized(section, 10), SettingsLabel::tertiary(), panel);
        subtitle->setWordWrap(true);
        column->addWidget(subtitle);
    }
    return panel;
}

QPushButton *smallButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    // Not auto-default, so taking focus does not make it the dialog's default and Return goes to
    // the sheet's Done.
    button->setAutoDefault(false);
    button->setFont(SettingsFonts::sized(parent, 11));
    return button;
}

QPushButton *triggerButton(const QString &objectName, const QString &titleKey, QWidget *parent)
{
    const QString trigger = localized(QStringLiteral("streamRuleSandbox.trigger"));
    QPushButton *button = smallButton(trigger, parent);
    button->setObjectName(objectName);
    // The visible text stays the bare trigger word, while screen readers hear it joined to the
    // section title with ": ", which tells the buttons apart.
    button->setAccessibleName(trigger + QStringLiteral(": ") + localized(titleKey));
    return button;
}

} // namespace SandboxParts
