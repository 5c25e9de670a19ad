#pragma once

#include <QWidget>

class CapsuleButton;
class SandboxEventDriver;
class SettingsLabel;

// The guided suite: its run button, the step under way while it runs, and
// a warning while dry run is off.
class SandboxSuiteSection : public QWidget
{
    Q_OBJECT
public:
    SandboxSuiteSection(SandboxEventDriver &driver, QWidget *parent = nullptr);

    void showDryRunOff(bool off);
    // The target came or went.
    void refreshEnabled();

private:
    void refresh();

    SandboxEventDriver &m_driver;
    CapsuleButton *m_run;
    SettingsLabel *m_progress;
    SettingsLabel *m_dryRunOffWarning;
};
