#pragma once

#include "settings/SettingsTab.h"

class QWidget;
class SettingsPane;
struct SettingsContext;

namespace SettingsPanes {

// The pane of a tab, made afresh. A pane class plugs in with one line in
// the switch of SettingsPanes.cpp; a tab without one shows an empty pane
// with its title.
SettingsPane *make(SettingsTab tab, const SettingsContext &context, QWidget *parent);

} // namespace SettingsPanes
