#pragma once

#include "settings/SettingsContext.h"
#include "settings/SettingsPanes.h"

#include <QWidget>

class QScrollArea;
class QVBoxLayout;
class SettingsPane;
class SettingsSidebar;

// The settings window's content: the sidebar, a divider and the pane of the
// selected tab in a scrolling area. Choosing a tab or changing the language
// builds the pane anew (and the sidebar, for the language); the selected tab
// stays.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int minimumWidth = 700;
    static constexpr int minimumHeight = 500;
    static constexpr int panePadding = 24;

    explicit SettingsView(const SettingsContext &context, SettingsTab selected = SettingsTab::general,
                          QWidget *parent = nullptr);

    SettingsTab selectedTab() const { return m_selected; }
    void selectTab(SettingsTab tab);

    SettingsPane *currentPane() const { return m_pane; }
    SettingsSidebar *sidebar() const { return m_sidebar; }
    QScrollArea *detail() const { return m_scroll; }

    // The window is closing: the shown pane drops what it has not saved.
    void windowWillClose();

private:
    void languageChanged();
    void rebuildSidebar();
    void rebuildPane();

    SettingsContext m_context;
    SettingsTab m_selected;
    SettingsSidebar *m_sidebar = nullptr;
    QScrollArea *m_scroll;
    SettingsPane *m_pane = nullptr;
};
