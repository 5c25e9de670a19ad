#pragma once

#include <QString>

// What the shell needs from the desktop. The core calls these small
// interfaces; the GUI library implements them and the entry installs that
// implementation, while headless a default answers (HeadlessShell). All are
// called on the main thread.

// The status item in the tray and the popover it opens.
class StatusItemHost
{
public:
    virtual ~StatusItemHost() = default;
    // Puts the status item up with its popover; a launch step, called once.
    virtual void setUp() = 0;
    // Opens the popover, for example when a second launch asks for it.
    virtual void showPopover() = 0;
};

// Questions only the user can answer. Each call waits for the answer.
class UserPrompter
{
public:
    enum class QuitAnswer {
        stopServicesAndQuit,
        quitWithoutStopping,
        cancel,
    };

    virtual ~UserPrompter() = default;
    // Asked before quitting while `activeServices` services run or start.
    virtual QuitAnswer askBeforeQuit(qint64 activeServices) = 0;
};

// The desktop clipboard. Nothing is reported back: a copy that cannot land
// is not an error the caller could act on.
class ClipboardWriter
{
public:
    // Sensitive text (log lines copied by rules, which may hold tokens) is
    // marked so that clipboard histories do not keep it.
    enum class Content { plain, sensitive };

    virtual ~ClipboardWriter() = default;
    virtual void setText(const QString &text, Content content) = 0;
};

// The three together, as the entry installs them. Not owned: they must
// outlive the delegate they are installed into.
struct ShellPorts {
    StatusItemHost *statusItem = nullptr;
    UserPrompter *prompter = nullptr;
    ClipboardWriter *clipboard = nullptr;
};
