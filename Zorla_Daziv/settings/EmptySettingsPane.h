#pragma once

#include "settings/SettingsPane.h"
#include "settings/SettingsTab.h"

// The pane of a tab whose own pane is not part of this build yet: its title
// and nothing else.
class EmptySettingsPane : public SettingsPane
{
    Q_OBJECT
public:
    explicit EmptySettingsPane(SettingsTab tab, QWidget *parent = nullptr);
};
