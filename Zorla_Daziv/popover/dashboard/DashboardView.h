#pragma once

#include "popover/dashboard/DashboardActions.h"

#include <QWidget>

#include <functional>
#include <optional>

class DazivState;
class LanAddress;
class ProfileMenu;
class ProfileMenuButton;
class PulseTicker;
class QStackedWidget;
class QTimer;
class ServiceDetailView;
class ServiceListView;
class ToneLabel;

// The popover's first page: the profile bar (active profile, its menu, how
// many services run), then the list of service cards with the attached
// processes and pinned peers, or the page of the service picked from it.
// Each time it comes on screen it starts looking for peers unless that
// runs already, and refreshes this machine's network address; it runs no
// timer while it is off screen.
class DashboardView : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        std::function<bool()> reduceMotion;
        // Blocking look-up of this machine's network host; the default asks the network helpers.
        std::function<std::optional<QString>()> lanHost;
        int clockIntervalMs = 1000;
        int attachedIntervalMs = 5000;
    };

    DashboardView(DazivState &state, DashboardActions actions, Options options, QWidget *parent = nullptr);
    ~DashboardView() override;

    std::optional<QUuid> selectedServiceId() const { return m_selected; }
    void selectService(const std::optional<QUuid> &id);
    bool showAllServices() const;
    void setShowAllServices(bool showAll);
    void selectProfile(const QUuid &profileId);
    // The profile button's label text and the running/total count.
    QString profileLabel() const;
    QString countText() const;
    bool isShowingDetail() const;
    bool isClockRunning() const;

    ServiceListView *list() const { return m_list; }
    ServiceDetailView *detail() const { return m_detail; }
    ProfileMenuButton *profileButton() const { return m_profileButton; }
    ProfileMenu *profileMenu() const { return m_profileMenu; }
    PulseTicker *ticker() const { return m_ticker; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The names of the running services that a switch to this profile stops.
    QStringList stoppedBySwitch(const QUuid &profileId) const;
    QWidget *buildProfileBar();
    void refreshBar();
    void rebuildMenu();
    void showPage();
    // Where the focus goes back to on the list: the card whose page was
    // open, else the first card, else the profile button.
    QWidget *listStop() const;

    DazivState &m_state;
    DashboardActions m_actions;
    Options m_options;
    std::optional<QUuid> m_selected;

    PulseTicker *m_ticker;
    LanAddress *m_lan;
    QTimer *m_barLater;
    ProfileMenuButton *m_profileButton = nullptr;
    ProfileMenu *m_profileMenu = nullptr;
    ToneLabel *m_count = nullptr;
    QStackedWidget *m_pages = nullptr;
    ServiceListView *m_list = nullptr;
    ServiceDetailView *m_detail = nullptr;
};
