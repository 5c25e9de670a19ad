#pragma once

#include "popover/dashboard/DashboardActions.h"
#include "state/ServiceStatus.h"

#include <QHash>
#include <QList>
#include <QScrollArea>
#include <QSet>
#include <QUuid>

#include <functional>

class AttachedProcessCard;
class DazivState;
class LanAddress;
class PulseTicker;
class QLabel;
class QTimer;
class QVBoxLayout;
class RemotePeerRow;
class ServiceCardView;
class ToneLabel;

// The dashboard's list: one card per visible service (the active profile's,
// or all), then the attached processes and the pinned peers. It follows the
// store by service id: a change of one service updates that card alone, on
// the next turn, however many signals the change sent; cards are made and
// dropped only when services come, go or leave the profile.
class ServiceListView : public QScrollArea
{
    Q_OBJECT
public:
    struct Parts {
        DazivState *state = nullptr;
        const DashboardActions *actions = nullptr;
        PulseTicker *ticker = nullptr;
        LanAddress *lan = nullptr;
        std::function<bool()> reduceMotion;
        int attachedIntervalMs = 5000;
        int clockIntervalMs = 1000;
    };

    explicit ServiceListView(const Parts &parts, QWidget *parent = nullptr);

    // The store's choice, so a rebuilt list and the next run show the same.
    bool showAllServices() const;
    void setShowAllServices(bool showAll);
    // Which services the list shows, by their stored `order` (ties in the
    // store's order), as the Services pane lists them.
    QList<ServiceStatus> visibleServices() const;

    // The cards in their order; the card of a service, or null.
    QList<ServiceCardView *> cards() const;
    ServiceCardView *card(const QUuid &id) const { return m_cards.value(id); }
    QList<AttachedProcessCard *> attachedCards() const;
    QList<RemotePeerRow *> peerRows() const;
    ToneLabel *emptyText() const { return m_empty; }
    // How many cards were ever made, so tests and benchmarks see rebuilds.
    qint64 cardsMade() const { return m_cardsMade; }
    void setHandOffAvailable(bool available);

    // Uptimes and attached times move on once a second while shown.
    void refreshClocks();
    bool isClockRunning() const;
    // Applies pending store changes now instead of on the next turn.
    void flush();

Q_SIGNALS:
    void serviceTapped(const QUuid &id);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void schedule();
    void syncRows();
    void syncAttached();
    void syncPeers();
    void updateCard(ServiceCardView *card, const ServiceStatus &status);
    void updateEmptyText();
    static void placeInOrder(QVBoxLayout *layout, const QList<QWidget *> &widgets);

    Parts m_parts;
    QTimer *m_coalesce;
    QTimer *m_clock;
    QSet<QUuid> m_dirty;
    bool m_rowsDirty = true;
    bool m_diagnosesDirty = true;
    bool m_attachedDirty = true;
    bool m_peersDirty = true;
    bool m_allDirty = false;
    bool m_handOffAvailable = true;
    qint64 m_cardsMade = 0;

    QVBoxLayout *m_cardsLayout = nullptr;
    QHash<QUuid, ServiceCardView *> m_cards;
    QWidget *m_attachedSection = nullptr;
    QVBoxLayout *m_attachedLayout = nullptr;
    QHash<QUuid, AttachedProcessCard *> m_attached;
    QWidget *m_peersSection = nullptr;
    QVBoxLayout *m_peersLayout = nullptr;
    QHash<QUuid, RemotePeerRow *> m_peers;
    ToneLabel *m_empty = nullptr;
};
