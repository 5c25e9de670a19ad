#pragma once

// Names a pane of the settings window. Its row in the table of panes
// (SettingsPanes.cpp) gives its place in the sidebar, title, symbol and
// class; a value without a row is never shown.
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
