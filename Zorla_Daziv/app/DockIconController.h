#pragma once

// Counts the holders of the application's "regular" presence: the auxiliary
// windows (settings, process picker, script viewer, VNC viewer, updater
// dialogs) ask on showing and give back on closing. Linux desktops show no
// per-application icon to switch on or off and hand focus on by themselves,
// so only the count remains; the protocol stays so every window follows one
// rule. Main thread only.
class DockIconController
{
public:
    DockIconController() = default;
    static DockIconController &shared();

    int count() const { return m_count; }

    void windowOpened();
    // An unmatched call is ignored; the count never goes below zero.
    void windowClosed();

private:
    int m_count = 0;
};
