#include "settings/SettingsPanes.h"

#include "platform/BuildInfo.h"
#include "settings/EmptySettingsPane.h"
#include "settings/commands/CommandsSettingsTab.h"
#include "settings/filters/ProcessFiltersSettingsTab.h"
#include "settings/general/AboutSettingsTab.h"
#include "settings/general/DeveloperAPIsSettingsTab.h"
#include "settings/general/GeneralSettingsTab.h"
#include "settings/general/ProfilesSettingsTab.h"
#include "settings/remote/RemoteSettingsTab.h"
#include "settings/services/ServicesSettingsTab.h"
#include "settings/rules/StreamRulesSettingsTab.h"
#include "settings/support/ReportBugSettingsTab.h"

namespace SettingsPanes {

SettingsPane *make(SettingsTab tab, const SettingsContext &context, QWidget *parent)
{
    switch (tab) {
    case SettingsTab::general:
        return new GeneralSettingsTab(context, parent);
    case SettingsTab::profiles:
        return new ProfilesSettingsTab(context, parent);
    case SettingsTab::developerAPIs:
        return new DeveloperAPIsSettingsTab(context, parent);
    case SettingsTab::streamRules:
        return new StreamRulesSettingsTab(context, parent);
    case SettingsTab::about:
        return new AboutSettingsTab(QString::fromUtf8(BuildInfo::version), parent);
    case SettingsTab::services:
        return new ServicesSettingsTab(context, parent);
    case SettingsTab::commands:
        return new CommandsSettingsTab(context, parent);
    case SettingsTab::processFilters:
        return new ProcessFiltersSettingsTab(context, parent);
    case SettingsTab::remote:
        return new RemoteSettingsTab(context, parent);
    case SettingsTab::reportBug:
        return new ReportBugSettingsTab(context, parent);
    }
    return new EmptySettingsPane(tab, parent);
}

} // namespace SettingsPanes
