/*
 * Maps each SettingsTab to its raw string, title key and symbol through a static array searched in
 * order. fromRawValue is the inverse of rawValue and gives nullopt for a string no row holds.
 * allCases builds its list once, on the first call, and returns the same list after.
 */
#include "settings/SettingsTab.h"

namespace SettingsTabs {

namespace {

struct TabInfo {
    SettingsTab tab;
    const char *raw;
    const char *titleKey;
    const char *symbol;
};

constexpr TabInfo infos[] = {
    {SettingsTab::general, "general", "settings.general", "gear"},
    {SettingsTab::services, "services", "servicesTab.title", "server.rack"},
    {SettingsTab::commands, "commands", "commands.title", "terminal"},
    {SettingsTab::profiles, "profiles", "profile.title", "square.daziv.3d.up"},
    {SettingsTab::streamRules, "streamRules", "streamRules.title", "antenna.radiowaves.left.and.right"},
    {SettingsTab::processFilters, "processFilters", "processFilters.title", "line.3.horizontal.decrease.circle"},
    {SettingsTab::remote, "remote", "remote.title", "display.2"},
    {SettingsTab::developerAPIs, "developerAPIs", "developerAPIs.title", "network"},
    {SettingsTab::reportBug, "reportBug", "reportBug.title", "lifepreserver"},
    {SettingsTab::about, "about", "settings.about", "info.circle"},
};

const TabInfo &info(SettingsTab tab)
{
    for (const TabInfo &i : infos) {
        if (i.tab == tab)
            return i;
    }
    // A tab without a row quietly takes General's strings.
    return infos[0];
}

} // namespace

const QList<SettingsTab> &allCases()
{
    // A static local's initialiser runs once, so later calls only return the list.
    static const QList<SettingsTab> tabs = [] {
        QList<SettingsTab> list;
        for (const TabInfo &i : infos)
            list.append(i.tab);
        return list;
    }();
    return tabs;
}

QString rawValue(SettingsTab tab)
{
    return QString::fromLatin1(info(tab).raw);
}

std::optional<SettingsTab> fromRawValue(const QString &raw)
{
    for (const TabInfo &i : infos) {
        // An exact, case-sensitive match: "General" gives nullopt, "general" gives General.
        if (raw == QLatin1String(i.raw))
            return i.tab;
    }
    return std::nullopt;
}

QString titleKey(SettingsTab tab)
{
    return QString::fromLatin1(info(tab).titleKey);
}

QString symbolName(SettingsTab tab)
{
    return QString::fromLatin1(info(tab).symbol);
}

} // namespace SettingsTabs
