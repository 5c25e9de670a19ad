#pragma once

#include "widgets/TintedBox.h"

class SettingsLabel;
class SwitchToggle;

// The dry-run switch in its tinted box, amber while on, red while off. On
// (the default), the actions that would change processes only say what they
// would do. The choice is kept in the preferences, written only when it
// changes.
class SandboxDryRunBox : public TintedBox
{
    Q_OBJECT
public:
    // The stored choice (on when never set).
    static bool isOn();

    explicit SandboxDryRunBox(QWidget *parent = nullptr);
    void set(bool on);

Q_SIGNALS:
    void changed(bool on);

private:
    void refresh();

    SwitchToggle *m_switch;
    SettingsLabel *m_hint;
};
