#pragma once

#include "settings/SettingsTab.h"

#include <QWidget>

#include <functional>

class SidebarButton;

// The settings window's list of panes: a row for each pane of the table of
// panes (SettingsPanes), a divider where a group starts, and the
// application's name at the bottom. 190 wide whatever the window's width.
class SettingsSidebar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int fixedWidth = 190;

    SettingsSidebar(SettingsTab selected, std::function<void(SettingsTab)> choose, std::function<bool()> reduceMotion,
                    QWidget *parent = nullptr);

    void setSelected(SettingsTab tab);
    SidebarButton *button(SettingsTab tab) const;
    QList<SidebarButton *> buttons() const { return m_buttons; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<SidebarButton *> m_buttons;
};
