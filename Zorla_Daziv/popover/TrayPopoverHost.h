#pragma once

#include "app/ShellPorts.h"
#include "popover/ContentView.h"

#include <QObject>
#include <QPointer>

#include <functional>

class DazivState;
class EffectiveAppearance;
class LanguageManager;
class PopoverWindow;
class QTimer;
class StatusItem;

// The program's face on a desktop: the status item in the tray and the
// popover it opens, or, where no tray turns up, the popover's content in a
// normal window. Main thread only.
class TrayPopoverHost : public QObject, public StatusItemHost
{
    Q_OBJECT
public:
    // A click on the icon that lands this soon after the popover closed is
    // the click that closed it (by taking activation away); it must not
    // reopen it.
    static constexpr int reopenGuardMs = 300;

    TrayPopoverHost(DazivState &state, LanguageManager &languages, EffectiveAppearance &appearance,
                 ContentView::Actions actions, QObject *parent = nullptr);
    ~TrayPopoverHost() override;

    // Puts up the status item and the popover; when no tray is there after
    // the wait, shows the window instead.
    void setUp() override;
    // From a second launch: the popover, or the window where there is no tray.
    void showPopover() override;
    void togglePopover();
    // Everything that opens a window or dialog calls this first.
    void closePopover();

    // How long to wait for a tray before the window shows; tests shorten it.
    void setTrayWaitMs(int ms) { m_trayWaitMs = ms; }

    StatusItem *statusItem() const { return m_statusItem; }
    PopoverWindow *popover() const { return m_popover; }
    ContentView *popoverContent() const { return m_content; }
    QWidget *window() const { return m_window; }

private:
    void checkForTray();
    void showWindow();
    QRect anchor() const;

    DazivState &m_state;
    LanguageManager &m_languages;
    EffectiveAppearance &m_appearance;
    ContentView::Actions m_actions;
    int m_trayWaitMs = 10000;

    StatusItem *m_statusItem = nullptr;
    PopoverWindow *m_popover = nullptr; // a top-level window, deleted here
    ContentView *m_content = nullptr;
    QPointer<QWidget> m_window;
    QTimer *m_trayWatch = nullptr;
    qint64 m_trayDeadline = 0;
};
