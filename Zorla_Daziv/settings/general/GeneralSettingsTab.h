#pragma once

#include "settings/SettingsContext.h"
#include "settings/SettingsPane.h"
#include "widgets/DesktopFileChooser.h"

#include <QFileDialog>

class QComboBox;
class QLineEdit;
class SegmentedPicker;
class SwitchToggle;

// The pane the window opens on: theme, language, launch at login, the
// update preferences with the running version, the projects folder and the
// default health-check interval. Every control writes straight through to
// where its value lives; there is no Save.
class GeneralSettingsTab : public SettingsPane
{
    Q_OBJECT
public:
    GeneralSettingsTab(const SettingsContext &context, QWidget *parent = nullptr);

    // Opens the folder chooser; a chosen folder is stored as its absolute path.
    void chooseProjectsFolder();

    // Qt's dialog, where the desktop has no chooser of its own and it is open.
    QFileDialog *folderDialog() { return DesktopFileChooser::openDialog(this); }

private:
    QWidget *appearanceSection();
    QWidget *startupSection();
    QWidget *updatesSection();
    QWidget *projectsSection();
    QWidget *healthSection();

    SettingsContext m_context;
    QLineEdit *m_projects = nullptr;
    DesktopFileChooser m_chooser;
};
