/*
 * Shows the dry-run choice as a switch and a hint inside a tinted box, both kept in step with the
 * stored preference. Flipping the switch goes through set, which writes the preference, redraws
 * through refresh and then emits changed. refresh reads the preference back instead of trusting
 * the switch, so the box always shows what is stored.
 */
#include "settings/rules/sandbox/SandboxDryRunBox.h"

#include "l10n/TextLookup.h"
#include "platform/AppSettings.h"
#include "platform/Preferences.h"
#include "settings/SettingsLabel.h"
#include "widgets/SwitchToggle.h"
#include "settings/rules/sandbox/SandboxParts.h"

#include <QVBoxLayout>

bool SandboxDryRunBox::isOn()
{
    return AppSettings::value(Preferences::ruleSandboxDryRun);
}

SandboxDryRunBox::SandboxDryRunBox(QWidget *parent)
    : TintedBox(Palette::amber(), 0.08, 4, parent)
    , m_switch(new SwitchToggle(localized(QStringLiteral("streamRuleSandbox.dryRun")), this))
    , m_hint(new SettingsLabel({}, SettingsFonts::sized(this, 10), SettingsLabel::secondary(), this))
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(6, 6, 6, 6);
    box->setSpacing(4);
    m_switch->setObjectName(QStringLiteral("sandbox-dry-run"));
    m_switch->setFont(SettingsFonts::sized(this, 11, QFont::DemiBold));
    // Starts from the stored value; the toggled connection is made only after this, so this first
    // setChecked never reaches set or emits changed.
    m_switch->setChecked(isOn());
    connect(m_switch, &QAbstractButton::toggled, this, &SandboxDryRunBox::set);
    box->addWidget(m_switch);
    m_hint->setObjectName(QStringLiteral("sandbox-dry-run-hint"));
    m_hint->setWordWrap(true);
    box->addWidget(m_hint);
    refresh();
}

void SandboxDryRunBox::set(bool on)
{
    // Comparing first keeps an unchanged choice from being written again, yet changed is emitted
    // either way.
    if (on != isOn())
        AppSettings::setValue(Preferences::ruleSandboxDryRun, on);
    refresh();
    Q_EMIT changed(on);
}

void SandboxDryRunBox::refresh()
{
    const bool on = isOn();
    {
        // When set is called directly, the switch may still show the old state; without blocking,
        // setChecked would fire toggled and re-enter set, emitting changed twice.
        const QSignalBlocker quiet(m_switch);
        m_switch->setChecked(on);
    }
    // The symbol, hint text, hint colour and tint all follow the same flag: amber while on, red
    // while off.
    m_switch->setSymbol(on ? QStringLiteral("shield.lefthalf.filled") : QStringLiteral("shield.slash"), 11,
                        on ? Palette::amber() : Palette::red());
    m_hint->setText(localized(on ? QStringLiteral("streamRuleSandbox.dryRunHintOn") : QStringLiteral("streamRuleSandbox.dryRunHintOff")));
    m_hint->setColor(on ? SettingsLabel::secondary() : SandboxParts::paletteColor(Palette::red()));
    setTint(on ? Palette::amber() : Palette::red());
}
