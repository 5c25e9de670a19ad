#pragma once

#include <QList>
#include <QString>

#include <optional>

// The panes of the settings window, in sidebar order.
enum class SettingsTab {
    general,
    services,
    commands,
    profiles,
    streamRules,
    processFilters,
    remote,
    developerAPIs,
    reportBug,
    about,
};

namespace SettingsTabs {

// Every tab in sidebar order.
const QList<SettingsTab> &allCases();
// The case name ("general", "developerAPIs", …).
QString rawValue(SettingsTab tab);
std::optional<SettingsTab> fromRawValue(const QString &raw);
// The localisation key of the pane's title.
QString titleKey(SettingsTab tab);
// The symbol of its sidebar row.
QString symbolName(SettingsTab tab);

} // namespace SettingsTabs
