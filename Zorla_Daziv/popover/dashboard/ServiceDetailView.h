#pragma once

#include "popover/dashboard/DashboardActions.h"
#include "state/ServiceStatus.h"
#include "widgets/Palette.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <optional>

class ActionButton;
class DazivState;
class HealthCheckSection;
class LanAddress;
class LogPreviewSection;
class PillButton;
class PortHolderText;
class PulseTicker;
class QLabel;
class QTimer;
class SelectableText;
class StatusBadge;
class StatusLabel;
class WrappedText;

// The page of one service: a way back, its icon, name and displayed state,
// its facts (port, URL, network address, uptime, pid, type), its command,
// the last health check, its last log lines, and the buttons to run, open
// and copy it. It follows the store for its service and, while on screen,
// moves its times on once a second.
class ServiceDetailView : public QWidget
{
    Q_OBJECT
public:
    struct Parts {
        DazivState *state = nullptr;
        const DashboardActions *actions = nullptr;
        PulseTicker *ticker = nullptr;
        LanAddress *lan = nullptr;
        std::function<bool()> reduceMotion;
        std::function<QDateTime()> now; // the wall clock when empty
        int clockIntervalMs = 1000;
    };

    ServiceDetailView(const Parts &parts, std::function<void()> onBack, QWidget *parent = nullptr);

    // The service shown; its current entry is read from the store.
    void setService(const QUuid &id);
    QUuid serviceId() const { return m_id; }
    // Reads the service again; false when it is no longer in the store.
    bool refresh();
    bool isClockRunning() const;

    // The parts, for tests.
    PillButton *backButton() const { return m_back; }
    StatusBadge *badge() const { return m_badge; }
    StatusLabel *statusLabel() const { return m_statusLabel; }
    HealthCheckSection *health() const { return m_health; }
    LogPreviewSection *logPreview() const { return m_logs; }
    // The facts shown, as label → value, in order.
    QList<std::pair<QString, QString>> facts() const;
    QList<ActionButton *> visibleButtons() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildFacts(QWidget *parent);
    QWidget *buildCommand(QWidget *parent);
    QWidget *buildButtons(QWidget *parent);
    void apply(const ServiceStatus &status);
    // Start's description: the state, and why a start failed or the
    // service ended.
    QString startDescription(const ServiceStatus &status) const;
    // A run button's description, with Restart unable to act while the
    // user's Restart is under way.
    void describe(ActionButton *button, const ServiceStatus &status, bool restartUnderWay);
    // Shows Stop and Restart (`active`) or Start, keeping the focus where the
    // user is unless the user's own Start, Stop or Restart swapped them.
    void showRunButtons(bool active, const ServiceStatus &status);
    void refreshLogs();
    void tick();
    QDateTime now() const;
    ActionButton *button(const char *symbol, const char *key, const DynamicColor &color, std::function<void()> action,
                         QWidget *parent);

    Parts m_parts;
    std::function<void()> m_onBack;
    QUuid m_id;
    std::optional<ServiceStatus> m_status;
    std::optional<QString> m_lanURL;
    QTimer *m_clock;
    QTimer *m_logsLater;
    QTimer *m_refreshLater;

    PillButton *m_back = nullptr;
    QLabel *m_emoji = nullptr;
    SelectableText *m_name = nullptr;
    StatusLabel *m_statusLabel = nullptr;
    StatusBadge *m_badge = nullptr;
    PortHolderText *m_portHolder = nullptr;
    WrappedText *m_partRunning = nullptr;
    struct Fact {
        QWidget *row = nullptr;
        QString label;
        SelectableText *value = nullptr;
    };
    QList<Fact> m_facts; // port, URL, LAN, uptime, PID, type
    WrappedText *m_command = nullptr;
    WrappedText *m_folder = nullptr;
    HealthCheckSection *m_health = nullptr;
    LogPreviewSection *m_logs = nullptr;
    QList<ActionButton *> m_buttons;
    ActionButton *m_start = nullptr;
    ActionButton *m_stop = nullptr;
    ActionButton *m_restart = nullptr;
    ActionButton *m_openLocal = nullptr;
    ActionButton *m_openLan = nullptr;
    // The user's own Start, Stop or Restart on this page, until the run
    // state it was asked in changes.
    enum class Asked { nothing, start, stop, restart };
    Asked m_asked = Asked::nothing;
    ServiceRunState m_askedIn = ServiceRunState::unknown;
    // Restart stays, unable to act, while the user's Restart passes through
    // stopped.
    bool m_restartUnderWay = false;
    // The way back took the focus from a run button that went, and says the
    // state until the focus leaves it.
    bool m_backTells = false;
};
