/*
 * Holds the table of panes in sidebar order and answers every question about it: the whole table
 * for the sidebar, the list of tabs, the row of one tab, and a freshly made pane. Each row's maker
 * is either paneOf, which hands the context and parent to the pane's constructor, or aboutPane,
 * which needs only the build version. make asks the context first, so a context that carries its
 * own makePane replaces the table's makers for every tab. entry never fails: a tab without a row
 * is logged and answered with the first row.
 */
#include "settings/SettingsPanes.h"

#include "platform/BuildInfo.h"
#include "platform/Diagnostics.h"
#include "settings/SettingsContext.h"
#include "settings/commands/CommandsSettingsTab.h"
#include "settings/filters/ProcessFiltersSettingsTab.h"
#include "settings/general/AboutSettingsTab.h"
#include "settings/general/DeveloperAPIsSettingsTab.h"
#include "settings/general/GeneralSettingsTab.h"
#include "settings/general/ProfilesSettingsTab.h"
#include "settings/remote/RemoteSettingsTab.h"
#include "settings/rules/StreamRulesSettingsTab.h"
#include "settings/services/ServicesSettingsTab.h"
#include "settings/support/ReportBugSettingsTab.h"

namespace SettingsPanes {

namespace {

// One instantiation per pane class turns a constructor taking (context, parent) into a plain
// function pointer, which keeps the table a constexpr array.
template <class Pane>
SettingsPane *paneOf(const SettingsContext &context, QWidget *parent)
{
    return new Pane(context, parent);
}

// About shows only the version text, so the context goes unused.
SettingsPane *aboutPane(const SettingsContext &, QWidget *parent)
{
    return new AboutSettingsTab(QString::fromUtf8(BuildInfo::version), parent);
}

// clang-format off
constexpr SettingsPaneEntry entries[] = {
    {SettingsTab::general,        "general",        "settings.general",      "gear",                              false, paneOf<GeneralSettingsTab>},
    {SettingsTab::services,       "services",       "servicesTab.title",     "server.rack",                       false, paneOf<ServicesSettingsTab>},
    {SettingsTab::commands,       "commands",       "commands.title",        "terminal",                          false, paneOf<CommandsSettingsTab>},
    {SettingsTab::profiles,       "profiles",       "profile.title",         "square.daziv.3d.up",                false, paneOf<ProfilesSettingsTab>},
    {SettingsTab::streamRules,    "streamRules",    "streamRules.title",     "antenna.radiowaves.left.and.right", false, paneOf<StreamRulesSettingsTab>},
    {SettingsTab::processFilters, "processFilters", "processFilters.title",  "line.3.horizontal.decrease.circle", false, paneOf<ProcessFiltersSettingsTab>},
    {SettingsTab::remote,         "remote",         "remote.title",          "display.2",                         false, paneOf<RemoteSettingsTab>},
    {SettingsTab::developerAPIs,  "developerAPIs",  "developerAPIs.title",   "network",                           false, paneOf<DeveloperAPIsSettingsTab>},
    {SettingsTab::reportBug,      "reportBug",      "reportBug.title",       "lifepreserver",                     true,  paneOf<ReportBugSettingsTab>},
    {SettingsTab::about,          "about",          "settings.about",        "info.circle",                       false, aboutPane},
};
// clang-format on

} // namespace

// The span views the static array, so it stays valid for the whole run.
std::span<const SettingsPaneEntry> all()
{
    return entries;
}

QList<SettingsTab> tabs()
{
    QList<SettingsTab> list;
    for (const SettingsPaneEntry &e : entries)
        list.append(e.tab);
    return list;
}

// A search through the rows in order: the first row with the tab wins, so a tab listed twice
// always resolves to its earlier row.
const SettingsPaneEntry &entry(SettingsTab tab)
{
    for (const SettingsPaneEntry &e : entries) {
        if (e.tab == tab)
            return e;
    }
    // A tab without a row has no pane to show: the first one stands in.
    Diagnostics::log(u"Settings", QStringLiteral("❌ pane %1 has no row in the table of panes").arg(int(tab)));
    // The first row is General, so an unknown tab shows the General pane rather than nothing.
    return entries[0];
}

SettingsPane *make(SettingsTab tab, const SettingsContext &context, QWidget *parent)
{
    // With makePane set, the table's makers are never called, not even About's.
    if (context.makePane)
        return context.makePane(tab, parent);
    return entry(tab).make(context, parent);
}

} // namespace SettingsPanes
