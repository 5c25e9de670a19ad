#pragma once

#include "settings/SettingsTab.h"

#include <QList>
#include <QString>

#include <span>

class QWidget;
class SettingsPane;
struct SettingsContext;

// One pane of the settings window: everything the sidebar, the view and the
// window need to know of it.
struct SettingsPaneEntry {
    SettingsTab tab;
    // Its name in object names ("settings-tab-general", "settings-pane-general").
    const char *id;
    // The localisation key of its title, in the sidebar and over the pane.
    const char *titleKey;
    // The symbol of its sidebar row.
    const char *symbol;
    // A divider above its row opens a group of its own.
    bool startsGroup;
    // Makes the pane afresh under parent.
    SettingsPane *(*make)(const SettingsContext &context, QWidget *parent);

    QString idText() const { return QString::fromLatin1(id); }
    QString titleKeyText() const { return QString::fromLatin1(titleKey); }
    QString symbolName() const { return QString::fromLatin1(symbol); }
};

// The table of panes, in sidebar order. A new pane is one row in
// SettingsPanes.cpp (and its value in SettingsTab).
namespace SettingsPanes {

std::span<const SettingsPaneEntry> all();
// The tabs in sidebar order; the first is the one a new window shows.
QList<SettingsTab> tabs();
const SettingsPaneEntry &entry(SettingsTab tab);

// The pane of a tab, made afresh: by the context's makePane where a test
// stands its own panes in, else by the table's row.
SettingsPane *make(SettingsTab tab, const SettingsContext &context, QWidget *parent);

} // namespace SettingsPanes
