/*
 * Lists the services of the active profile (or all of them), then attached processes, then pinned
 * remote peers, in a scroll area with a line of text for when nothing is listed. Store and peer
 * signals only set dirty flags or ids and call schedule, so many signals in one event-loop turn
 * lead to a single flush. flush reconciles the service cards, updates their status and diagnosis,
 * then syncs the attached and peer sections. Cards and rows are kept in hashes by id and reused
 * across syncs; ones no longer wanted are hidden and deleted later. A clock timer moves card times
 * on, running only between showEvent and hideEvent.
 */
#include "popover/dashboard/ServiceListView.h"

#include "l10n/TextLookup.h"
#include "popover/dashboard/AttachedProcessCard.h"
#include "popover/dashboard/LanAddress.h"
#include "popover/dashboard/RemotePeerRow.h"
#include "popover/dashboard/ServiceCardView.h"
#include "remote/PeerStore.h"
#include "remote/RemoteSessionManager.h"
#include "state/DazivState.h"
#include "widgets/PageFonts.h"
#include "widgets/Palette.h"
#include "widgets/ToneLabel.h"

#include <QLabel>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The returned label becomes item 0 of the attached and peers layouts; syncAttached, syncPeers,
// attachedCards and peerRows all count on it staying first.
QWidget *sectionHeader(const QString &text, QWidget *parent)
{
    auto *header = new ToneLabel(PageFonts::sized(parent, 10, QFont::DemiBold), ToneLabel::secondary(), parent);
    header->setText(text);
    header->setContentsMargins(0, 4, 0, 0);
    return header;
}

// Installs the layout on `widget` itself, so the caller keeps only the layout pointer.
QVBoxLayout *column(QWidget *widget, int spacing)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

ServiceListView::ServiceListView(const Parts &parts, QWidget *parent)
    : QScrollArea(parent)
    , m_parts(parts)
    , m_coalesce(new QTimer(this))
    , m_clock(new QTimer(this))
{
    m_clock->setInterval(m_parts.clockIntervalMs);
    connect(m_clock, &QTimer::timeout, this, &ServiceListView::refreshClocks);
    setObjectName(QStringLiteral("service-list"));
    setFrameShape(QFrame::NoFrame);
    // Tab goes from card to card; the area scrolls to the focused one.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);

    auto *content = new QWidget(this);
    content->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    // Cards get their own container so placeInOrder can reorder them without touching the headers,
    // sections or empty text below.
    auto *cards = new QWidget(content);
    m_cardsLayout = column(cards, 8);
    layout->addWidget(cards);

    m_attachedSection = new QWidget(content);
    m_attachedLayout = column(m_attachedSection, 8);
    m_attachedLayout->addWidget(sectionHeader(localized(QStringLiteral("dashboard.attachedHeader")), m_attachedSection));
    layout->addWidget(m_attachedSection);

    m_peersSection = new QWidget(content);
    m_peersLayout = column(m_peersSection, 8);
    m_peersLayout->addWidget(sectionHeader(localized(QStringLiteral("dashboard.remoteHeader")), m_peersSection));
    layout->addWidget(m_peersSection);

    // Shown only when there are no service cards and no attached processes; pinned peers do not
    // count.
    m_empty = new ToneLabel(PageFonts::sized(this, 11), ToneLabel::tertiary(), content);
    m_empty->setObjectName(QStringLiteral("dashboard-empty"));
    m_empty->setText(localized(QStringLiteral("dashboard.noServicesInProfile")));
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    m_empty->setContentsMargins(0, 20, 0, 0);
    layout->addWidget(m_empty);
    layout->addStretch(1);
    setWidget(content);

    // One store operation sends a signal per step: the list follows once a turn.
    m_coalesce->setSingleShot(true);
    m_coalesce->setInterval(0);
    connect(m_coalesce, &QTimer::timeout, this, &ServiceListView::flush);
    DazivState *state = m_parts.state;
    // Only this id is marked; flush decides whether a changed order means the whole list must be
    // rebuilt.
    connect(&state->runs(), &ServiceRuns::serviceChanged, this, [this](const QUuid &id) {
        m_dirty.insert(id);
        schedule();
    });
    const auto rows = [this] {
        m_rowsDirty = true;
        schedule();
    };
    connect(&state->runs(), &ServiceRuns::rowsChanged, this, rows);
    connect(&state->config().profiles(), &RecordListSignals::changed, this, rows);
    connect(&state->config(), &ConfigModel::activeProfileIdChanged, this, rows);
    // Flushes at once instead of scheduling, so the new set of cards exists as soon as the setting
    // changes; flush also handles any marks already pending.
    connect(&state->config(), &ConfigModel::showAllServicesChanged, this, [this] {
        m_rowsDirty = true;
        flush();
    });
    connect(&state->runs(), &ServiceRuns::diagnosticsChanged, this, [this] {
        m_diagnosesDirty = true;
        schedule();
    });
    connect(&state->runs().attachedProcesses(), &RecordListSignals::changed, this, [this] {
        m_attachedDirty = true;
        schedule();
    });
    // A network-address change can alter every card's URL, so all cards are refollowed, not just
    // dirty ones.
    if (m_parts.lan) {
        connect(m_parts.lan, &LanAddress::hostChanged, this, [this] {
            m_allDirty = true;
            schedule();
        });
    }
    if (RemoteSessionManager *remote = m_parts.actions->remote) {
        const auto peers = [this] {
            m_peersDirty = true;
            schedule();
        };
        connect(&remote->peerStore(), &PeerStore::pinnedIdsChanged, this, peers);
        connect(&remote->peerStore(), &PeerStore::peersChanged, this, peers);
    }
    flush();
}

// Starting only when idle means any number of marks before the zero-interval timeout lead to one
// flush.
void ServiceListView::schedule()
{
    if (!m_coalesce->isActive())
        m_coalesce->start();
}

bool ServiceListView::showAllServices() const
{
    return m_parts.state->config().showAllServices();
}

void ServiceListView::setShowAllServices(bool showAll)
{
    // The store's signal brings the rows in at once.
    m_parts.state->config().setShowAllServices(showAll);
}

// With show-all on, or no active profile, every service is kept; otherwise only profile members.
// Example: store [A(order 2), B(order 1), C], profile {B, A} gives [B, A]. The profile's own id
// order plays no part, and stable_sort keeps store order between equal orders.
QList<ServiceStatus> ServiceListView::visibleServices() const
{
    const QList<ServiceStatus> &all = m_parts.state->runs().services();
    const std::optional<EnvironmentProfile> profile =
        showAllServices() ? std::nullopt : m_parts.state->config().activeProfile();
    QList<ServiceStatus> shown;
    if (!profile) {
        shown = all;
    } else {
        const QSet<QUuid> members(profile->serviceIds.cbegin(), profile->serviceIds.cend());
        for (const ServiceStatus &service : all) {
            if (members.contains(service.config.id))
                shown.append(service);
        }
    }
    // The order the Services pane lists them in: a service added in this
    // run sits at the end of the store's list whatever its `order`.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const ServiceStatus &a, const ServiceStatus &b) { return a.config.order < b.config.order; });
    return shown;
}

void ServiceListView::flush()
{
    // Stopping the timer first means a direct call does not leave a second, empty flush queued.
    m_coalesce->stop();
    const ServiceRuns &runs = m_parts.state->runs();
    // A changed `order` moves the card, though the store's rows stay put.
    for (const QUuid &id : std::as_const(m_dirty)) {
        const ServiceCardView *card = m_cards.value(id);
        const std::optional<ServiceStatus> status = card ? runs.serviceStatus(id) : std::nullopt;
        if (status && status->config.order != card->status().config.order)
            m_rowsDirty = true;
    }
    if (m_rowsDirty)
        syncRows();
    // With rows or the address changed, every card refollows with fresh status, URL and diagnosis.
    // With only diagnoses changed, dirty cards still get their status, and the rest get just the
    // diagnosis.
    const bool all = m_rowsDirty || m_allDirty;
    if (all || m_diagnosesDirty) {
        // A state and the diagnosis that came with it are told together, once.
        for (ServiceCardView *card : std::as_const(m_cards)) {
            const QUuid id = card->serviceId();
            const std::optional<ServiceStatus> status = all || m_dirty.contains(id) ? runs.serviceStatus(id) : std::nullopt;
            if (status)
                card->follow(*status, m_parts.lan ? m_parts.lan->urlFor(*status) : std::nullopt, runs.diagnosis(id));
            else
                card->setDiagnosis(runs.diagnosis(id));
        }
    } else {
        // Status-only changes: each dirty id that has a card gets setStatus; ids outside the
        // visible list have no card and are passed over.
        for (const QUuid &id : std::as_const(m_dirty)) {
            ServiceCardView *card = m_cards.value(id);
            if (!card)
                continue;
            if (const std::optional<ServiceStatus> status = runs.serviceStatus(id))
                updateCard(card, *status);
        }
    }
    // Cleared only after both card passes have read them; the attached and peer flags are separate
    // and cleared after their own syncs.
    m_rowsDirty = false;
    m_allDirty = false;
    m_diagnosesDirty = false;
    m_dirty.clear();
    if (m_attachedDirty) {
        syncAttached();
        m_attachedDirty = false;
    }
    if (m_peersDirty) {
        syncPeers();
        m_peersDirty = false;
    }
    updateEmptyText();
}

// Without a LanAddress the card gets no network URL.
void ServiceListView::updateCard(ServiceCardView *card, const ServiceStatus &status)
{
    card->setStatus(status, m_parts.lan ? m_parts.lan->urlFor(status) : std::nullopt);
}

// Compares the layout item by item with the wanted order and rebuilds only on a difference.
// Example: layout [A, B], wanted [B, A] differ at index 0, so every item is taken out and A, B
// re-added as B, A. Taking items out deletes the layout items, not the widgets.
void ServiceListView::placeInOrder(QVBoxLayout *layout, const QList<QWidget *> &widgets)
{
    // Moves happen rarely; only a changed order touches the layout.
    bool same = layout->count() == widgets.size();
    for (qsizetype i = 0; same && i < widgets.size(); ++i)
        same = layout->itemAt(int(i))->widget() == widgets.at(i);
    if (same)
        return;
    while (layout->count() > 0)
        delete layout->takeAt(0);
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
}

// Duplicate ids in the visible list are skipped, so each service has at most one card. New cards
// get a context whose callback removes that service's diagnosis from the store.
void ServiceListView::syncRows()
{
    const QList<ServiceStatus> shown = visibleServices();
    QSet<QUuid> wanted;
    QList<QWidget *> order;
    ServiceCardView::Context context{m_parts.actions, m_parts.ticker, m_parts.reduceMotion,
                                     [this](const QUuid &id) { m_parts.state->runs().removeDiagnosis(id); }};
    for (const ServiceStatus &service : shown) {
        const QUuid id = service.config.id;
        if (wanted.contains(id))
            continue;
        wanted.insert(id);
        ServiceCardView *card = m_cards.value(id);
        if (!card) {
            card = new ServiceCardView(service, context, widget());
            // Counts every card constructed; reused cards do not add to it.
            ++m_cardsMade;
            connect(card, &QAbstractButton::clicked, this, [this, id] { Q_EMIT serviceTapped(id); });
            m_cards.insert(id, card);
        }
        order.append(card);
    }
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        // Hiding removes the card from view at once; deleteLater destroys it on a later event-loop
        // turn.
        it.value()->hide();
        it.value()->deleteLater();
        it = m_cards.erase(it);
    }
    placeInOrder(m_cardsLayout, order);
    for (QWidget *card : order)
        card->show();
}

// Same reconcile as syncRows, but existing cards are updated in place with setProcess, and order
// starts with the header so it stays first.
void ServiceListView::syncAttached()
{
    const RecordList<AttachedProcess> &processes = m_parts.state->runs().attachedProcesses();
    QSet<QUuid> wanted;
    QList<QWidget *> order{m_attachedLayout->itemAt(0)->widget()};
    for (const AttachedProcess &process : processes) {
        if (wanted.contains(process.id))
            continue;
        wanted.insert(process.id);
        AttachedProcessCard *card = m_attached.value(process.id);
        if (card) {
            card->setProcess(process);
        } else {
            // New cards get the detach action and the interval their own clocks use.
            card = new AttachedProcessCard(process, m_parts.actions->detachProcess, m_attachedSection,
                                           m_parts.attachedIntervalMs);
            m_attached.insert(process.id, card);
        }
        order.append(card);
    }
    for (auto it = m_attached.begin(); it != m_attached.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->hide();
        it.value()->deleteLater();
        it = m_attached.erase(it);
    }
    placeInOrder(m_attachedLayout, order);
    for (QWidget *card : order)
        card->show();
    // The section and its header hide when no attached process is left.
    m_attachedSection->setVisible(!m_attached.isEmpty());
}

// Only pinned peers get rows; without a remote session manager the list is empty, so every row is
// removed and the section hidden.
void ServiceListView::syncPeers()
{
    RemoteSessionManager *remote = m_parts.actions->remote;
    const QList<RemotePeer> pinned = remote ? remote->peerStore().pinnedPeers() : QList<RemotePeer>{};
    QSet<QUuid> wanted;
    QList<QWidget *> order{m_peersLayout->itemAt(0)->widget()};
    for (const RemotePeer &peer : pinned) {
        if (wanted.contains(peer.id))
            continue;
        wanted.insert(peer.id);
        RemotePeerRow *row = m_peers.value(peer.id);
        if (row) {
            row->setPeer(peer);
        } else {
            row = new RemotePeerRow(peer, *m_parts.actions, m_parts.reduceMotion, m_peersSection);
            // New rows take the stored hand-off flag, so rows made after setHandOffAvailable match
            // existing ones.
            row->setHandOffAvailable(m_handOffAvailable);
            m_peers.insert(peer.id, row);
        }
        order.append(row);
    }
    for (auto it = m_peers.begin(); it != m_peers.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->hide();
        it.value()->deleteLater();
        it = m_peers.erase(it);
    }
    placeInOrder(m_peersLayout, order);
    for (QWidget *row : order)
        row->show();
    m_peersSection->setVisible(!m_peers.isEmpty());
}

// Stored as well as passed on, for rows that syncPeers creates later.
void ServiceListView::setHandOffAvailable(bool available)
{
    m_handOffAvailable = available;
    for (RemotePeerRow *row : std::as_const(m_peers))
        row->setHandOffAvailable(available);
}

void ServiceListView::updateEmptyText()
{
    m_empty->setVisible(m_cards.isEmpty() && m_attached.isEmpty());
}

// Peer rows have no clock; only service and attached cards are moved on.
void ServiceListView::refreshClocks()
{
    for (ServiceCardView *card : std::as_const(m_cards))
        card->refreshClock();
    for (AttachedProcessCard *card : std::as_const(m_attached))
        card->refreshClock();
}

// Returns cards in on-screen layout order, not hash order; qobject_cast keeps only service cards.
QList<ServiceCardView *> ServiceListView::cards() const
{
    QList<ServiceCardView *> ordered;
    for (int i = 0; i < m_cardsLayout->count(); ++i) {
        if (auto *card = qobject_cast<ServiceCardView *>(m_cardsLayout->itemAt(i)->widget()))
            ordered.append(card);
    }
    return ordered;
}

QList<AttachedProcessCard *> ServiceListView::attachedCards() const
{
    QList<AttachedProcessCard *> ordered;
    // Starts at 1 to skip the header; the cast holds because syncAttached places only
    // AttachedProcessCard widgets after it.
    for (int i = 1; i < m_attachedLayout->count(); ++i)
        ordered.append(static_cast<AttachedProcessCard *>(m_attachedLayout->itemAt(i)->widget()));
    return ordered;
}

QList<RemotePeerRow *> ServiceListView::peerRows() const
{
    QList<RemotePeerRow *> ordered;
    // Starts at 1 to skip the header; every later item is a RemotePeerRow placed by syncPeers.
    for (int i = 1; i < m_peersLayout->count(); ++i)
        ordered.append(static_cast<RemotePeerRow *>(m_peersLayout->itemAt(i)->widget()));
    return ordered;
}

bool ServiceListView::isClockRunning() const
{
    return m_clock->isActive();
}

void ServiceListView::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    // Times are brought up to date at once rather than one interval after the view appears.
    refreshClocks();
    m_clock->start();
}

void ServiceListView::hideEvent(QHideEvent *event)
{
    QScrollArea::hideEvent(event);
    // The clock does not run while hidden; showEvent catches the times up on return.
    m_clock->stop();
}
