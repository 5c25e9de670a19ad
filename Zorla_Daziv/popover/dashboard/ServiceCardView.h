#pragma once

#include "popover/dashboard/DashboardActions.h"
#include "state/DiagnosticResult.h"
#include "state/ServiceStatus.h"
#include "widgets/Palette.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

class ActionButton;
class DiagnosticBanner;
class PortHolderText;
class PulseTicker;
class QLabel;
class QVBoxLayout;
class StatusBadge;
class TagChip;
class ToneLabel;
class WrappedText;

// The card of one service on the dashboard: icon, name, port, uptime and
// displayed state, who holds its port when that is not the program's process, that part of the service
// still runs while it is shown stopped or failed, the run and open buttons, the last health check and,
// while the service has a diagnosis, its banner. Pressing the card opens
// the service's page; its context menu opens the terminal or editor and
// copies addresses. It keeps nothing of its own: setStatus and
// setDiagnosis follow the store, changing only what differs.
class ServiceCardView : public QAbstractButton
{
    Q_OBJECT
public:
    struct Context {
        const DashboardActions *actions = nullptr;
        PulseTicker *ticker = nullptr;
        std::function<bool()> reduceMotion;
        // Removes the service's diagnosis from the store.
        std::function<void(const QUuid &)> removeDiagnosis;
    };

    ServiceCardView(const ServiceStatus &status, const Context &context, QWidget *parent = nullptr);

    // The lines the port holder's sentence may take: enough for it whole in
    // every language at the popover's width, the command cut short; the
    // sentence that part of the service still runs takes as many at most.
    static constexpr int portHolderLines = 3;
    static constexpr qsizetype portHolderCommandCharacters = 40;

    const ServiceStatus &status() const { return m_status; }
    QUuid serviceId() const { return m_status.config.id; }
    const std::optional<QString> &lanURL() const { return m_lanURL; }
    void setStatus(const ServiceStatus &status, const std::optional<QString> &lanURL);
    void setDiagnosis(const std::optional<DiagnosticResult> &diagnosis);
    // Both together, as a change of the store brings them: what the card's
    // controls say is set once.
    void follow(const ServiceStatus &status, const std::optional<QString> &lanURL,
                const std::optional<DiagnosticResult> &diagnosis);
    // How often the card took a new status, so tests see needless updates.
    qint64 updates() const { return m_updates; }
    // The uptime text moves on; called once a second while on screen.
    void refreshClock();

    // The parts, for tests.
    StatusBadge *badge() const { return m_badge; }
    DiagnosticBanner *banner() const { return m_banner; }
    QList<ActionButton *> visibleButtons() const;
    QString uptimeText() const;
    // Border colour and width as the next paint draws them.
    std::pair<DynamicColor, int> border() const;
    // The context menu as it would open now.
    QMenu *buildContextMenu(QWidget *parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void build();
    // What the user asked of the service through this card's own controls.
    enum class Asked { nothing, start, stop, restart };

    ActionButton *addButton(const char *symbol, const char *key, const DynamicColor &color,
                            std::function<void(const QUuid &)> DashboardActions::*member, Asked asked = Asked::nothing);
    void applyStatus();
    // Shows the diagnosis' banner; whether it changed. The banner it
    // replaces leaves with retireBanner, once the card says what is new.
    bool placeBanner(const std::optional<DiagnosticResult> &diagnosis);
    // Removes the banner replaced; the focus inside it goes to the card first.
    void retireBanner();
    // The card's description: what it shows, for a screen reader.
    void refreshReview();
    // Start's description: the state, and the holder a Start would end.
    void dressStart();
    // A run or open button's description: the state (Start's, dressStart).
    void describe(ActionButton *button);
    // A fix under way, by its name, or how the last one ended.
    void showFixState();
    // News that came without the user's asking here (a diagnosis of the
    // running service, a fix's outcome) is told where the focus is on the
    // card: the card's own description says it when the card has the focus.
    void tellOnTheCard(const QString &news);
    // After a change: `newBanner`, the diagnosis shown is new.
    void tellNews(bool newBanner);
    // Shows and hides the action buttons, keeping the keyboard focus on the card.
    void showActions(const QList<std::pair<ActionButton *, bool>> &shown);
    void ask(Asked asked);
    void call(std::function<void(const QUuid &)> DashboardActions::*member) const;

    ServiceStatus m_status;
    std::optional<QString> m_lanURL;
    Context m_context;
    std::optional<DiagnosticResult> m_diagnosis;

    QVBoxLayout *m_column = nullptr;
    QLabel *m_emoji = nullptr;
    ToneLabel *m_name = nullptr;
    TagChip *m_remoteChip = nullptr;
    ToneLabel *m_port = nullptr;
    QWidget *m_uptimePair = nullptr;
    ToneLabel *m_uptime = nullptr;
    StatusBadge *m_badge = nullptr;
    PortHolderText *m_portHolder = nullptr;
    WrappedText *m_partRunning = nullptr;
    WrappedText *m_fixState = nullptr;
    ActionButton *m_start = nullptr;
    ActionButton *m_stop = nullptr;
    ActionButton *m_restart = nullptr;
    ActionButton *m_openLocal = nullptr;
    ActionButton *m_openLan = nullptr;
    QWidget *m_health = nullptr;
    QWidget *m_healthDot = nullptr;
    ToneLabel *m_latency = nullptr;
    DiagnosticBanner *m_banner = nullptr;
    DiagnosticBanner *m_retiring = nullptr;
    qint64 m_updates = 0;
    bool m_keyboardFocus = false;
    // The user's own Start, Stop or Restart, until the run state it was
    // asked in changes: only that change moves the focus between them.
    Asked m_asked = Asked::nothing;
    ServiceRunState m_askedIn = ServiceRunState::unknown;
    // The fix outcome told last: each is told once.
    std::optional<QString> m_toldFixOutcome;
};
