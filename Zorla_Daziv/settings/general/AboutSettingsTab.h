#pragma once

#include "settings/SettingsPane.h"

// The About pane: the program's name, version and maker, and how the tray
// icon is used. It changes nothing.
class AboutSettingsTab : public SettingsPane
{
    Q_OBJECT
public:
    // `version` as the build set it; an empty one shows as 1.0.0.
    explicit AboutSettingsTab(const QString &version, QWidget *parent = nullptr);

    // The version line for a version text: "v" and the version.
    static QString versionLine(const QString &version);
};
