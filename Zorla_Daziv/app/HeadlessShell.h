#pragma once

#include "app/ShellPorts.h"

// The desktop stand-ins when there is no display: no status item, quitting
// never stops services (a quit from the system asks nothing either), and the
// clipboard drops what it gets.
class HeadlessShell final : public StatusItemHost, public UserPrompter, public ClipboardWriter
{
public:
    void setUp() override;
    void showPopover() override;
    QuitAnswer askBeforeQuit(qint64 activeServices) override;
    void setText(const QString &text, Content content) override;

    ShellPorts ports() { return {this, this, this}; }
};
