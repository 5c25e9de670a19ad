#pragma once

#include "entry/DesktopAppearance.h"
#include "entry/DesktopShell.h"
#include "entry/LayoutDirectionFollower.h"
#include "l10n/QtTranslations.h"
#include "picker/PickerContext.h"
#include "popover/ContentView.h"
#include "popover/TrayPopoverHost.h"
#include "remote/viewer/DesktopViewerHost.h"
#include "settings/SettingsContext.h"
#include "support/window/UpdatePresenter.h"
#include "widgets/LanguageFont.h"

#include <memory>
#include <optional>

class AppDelegate;
class CommandRegistryService;
class HostedServices;
class LoginItemManager;
class ProcessPickerLauncher;

// What the user sees of the program on a desktop: the tray icon and its
// popover, the settings window it opens, the update window, the remote
// viewer's host and the desktop services (clipboard, notifications, opening
// addresses) handed to the delegate. Made once a display is known; the
// delegate may use what it was handed until it is gone, so the face is to
// outlive it.
class DesktopFace
{
public:
    struct Parts
    {
        AppDelegate &delegate;
        const CommandRegistryService &commands;
        HostedServices &hosted;
        ProcessPickerLauncher &picker;
        LoginItemManager &loginItem;
    };

    explicit DesktopFace(Parts parts);
    ~DesktopFace();

    DesktopFace(const DesktopFace &) = delete;
    DesktopFace &operator=(const DesktopFace &) = delete;

    // What the process picker works with: the store, and attaching through
    // the delegate's runtime.
    static PickerContext pickerContext(AppDelegate &delegate);

private:
    ContentView::Actions popoverActions();
    SettingsContext settingsContext() const;
    void copyText(const QString &text);
    void closePopover() const;

    Parts m_parts;
    // Made first, so the popover is built in the language's direction.
    std::unique_ptr<LayoutDirectionFollower> m_direction;
    std::unique_ptr<LanguageFont> m_font;
    std::unique_ptr<QtTranslations> m_qtTexts;
    // Destroyed in the reverse order: the viewer host first, the update
    // window last.
    std::unique_ptr<UpdatePresenter> m_updatePresenter;
    std::unique_ptr<DesktopAppearance> m_appearance;
    std::unique_ptr<TrayPopoverHost> m_tray;
    std::optional<DesktopShell> m_shell;
    std::unique_ptr<DesktopViewerHost> m_viewerHost;
};
