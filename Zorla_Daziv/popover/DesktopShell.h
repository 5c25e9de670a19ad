#pragma once

#include "app/ShellPorts.h"

class QMessageBox;

// The desktop's side of the shell on Qt Widgets: modal message boxes for the
// questions and the system clipboard. The status item itself is a stand-in
// until the tray is built; it only says that it was asked.
class DesktopShell final : public StatusItemHost, public UserPrompter, public ClipboardWriter
{
public:
    void setUp() override;
    void showPopover() override;
    QuitAnswer askBeforeQuit(qint64 activeServices) override;
    bool confirmDestructiveRule(const QString &title, const QString &message) override;
    void setText(const QString &text) override;

    ShellPorts ports() { return {this, this, this}; }
};
