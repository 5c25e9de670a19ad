#pragma once

#include "settings/SettingsContext.h"
#include "settings/SettingsPane.h"

#include <QFileDialog>
#include <QPointer>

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

    QFileDialog *folderDialog() const { return m_folderDialog.data(); }

private:
    QWidget *appearanceSection();
    QWidget *startupSection();
    QWidget *updatesSection();
    QWidget *projectsSection();
    QWidget *healthSection();

    SettingsContext m_context;
    QLineEdit *m_projects = nullptr;
    QPointer<QFileDialog> m_folderDialog;
};
