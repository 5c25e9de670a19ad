#pragma once

#include "state/OverallState.h"

#include <QObject>
#include <QRect>

#include <functional>

class ServiceRuns;
class EffectiveAppearance;
class QMenu;
class QSystemTrayIcon;
class QTimer;

// The icon in the tray: its look follows the services' overall state (with
// a corner badge when mixed) and pulses while a service starts or stops.
// A left click asks the host to toggle the popover; the context menu holds
// only Quit. Main thread only.
class StatusItem : public QObject
{
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> toggle; // a left click
        std::function<void()> quit;   // the menu's Quit item
    };

    static constexpr int debounceMs = 100;
    static constexpr int pulseIntervalMs = 800;
    static constexpr qreal dimOpacity = 0.4;

    StatusItem(ServiceRuns &runs, EffectiveAppearance &appearance, Callbacks callbacks, QObject *parent = nullptr);
    ~StatusItem() override;

    // Creates the tray icon, its menu, and the debounced services
    // subscription, whose first delivery comes one debounce after this call.
    void setUp();

    // The icon's place on screen where the tray tells it; empty otherwise.
    QRect geometry() const;
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    QMenu *menu() const { return m_menu; }

    // What the icon shows now.
    OverallState shownState() const { return m_shownState; }
    bool isPulsing() const;
    bool isDimFrame() const { return m_dimFrame; }
    int deliveries() const { return m_deliveries; }

private:
    // The receiver of the debounced services list.
    void updateStatusIcon();
    // Icon and pulse for the store as it is now.
    void refresh();
    void startPulse();
    void stopPulse();
    void applyIcon();

    ServiceRuns &m_runs;
    EffectiveAppearance &m_appearance;
    Callbacks m_callbacks;
    QSystemTrayIcon *m_tray = nullptr;
    QMenu *m_menu = nullptr;
    QTimer *m_debounce;
    QTimer *m_pulse;
    OverallState m_shownState = OverallState::allStopped;
    bool m_dimFrame = false;
    int m_deliveries = 0;
};
