#pragma once

#include "app/ShellPorts.h"

#include <functional>

// The desktop's side of the shell on Qt Widgets: modal message boxes for the
// questions and the system clipboard. The status item is TrayPopoverHost.
class DesktopShell final : public UserPrompter, public ClipboardWriter
{
public:
    // `beforeDialog` runs before each question shows: it closes the popover,
    // which stays on top and would hide the box.
    explicit DesktopShell(std::function<void()> beforeDialog = {});

    QuitAnswer askBeforeQuit(qint64 activeServices) override;
    void setText(const QString &text, Content content) override;

    // Without a status item: the entry adds its own.
    ShellPorts ports() { return {nullptr, this, this}; }

private:
    std::function<void()> m_beforeDialog;
};
