/*
 * Assembles the timeline page: a header with a clear button, a bar with service and rule filter
 * menus, a stacked list-or-empty area and a footer count. The filter menus read and write the
 * selected ids on the popover view state, whose change signals both rebuild the model and refresh
 * the menus' titles. refresh is the one place that chooses between the list and the empty page,
 * words the empty texts and sets the count; it runs on model changes, store changes and rule
 * edits.
 */
#include "popover/timeline/TimelineView.h"

#include "l10n/CountedText.h"
#include "l10n/TextLookup.h"
#include "popover/PopoverViewState.h"
#include "popover/timeline/TimelineListModel.h"
#include "popover/timeline/TimelineRowDelegate.h"
#include "state/DazivState.h"
#include "widgets/Divider.h"
#include "widgets/FocusRingListView.h"
#include "widgets/PageFonts.h"
#include "widgets/PageHeader.h"
#include "widgets/Palette.h"
#include "widgets/SymbolButton.h"
#include "widgets/SymbolLabel.h"
#include "widgets/ToneLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QStackedWidget>
#include <QVBoxLayout>

TimelineView::TimelineView(DazivState &state, PopoverViewState &view, std::function<void()> onBack, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_view(view)
    , m_model(new TimelineListModel(state.logs(), view, this))
{
    setObjectName(QStringLiteral("timeline-view"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new PageHeader(localized(QStringLiteral("timeline.title")), std::move(onBack), this);
    auto *clear = SymbolButton::tight(QStringLiteral("trash"), 10, localized(QStringLiteral("timeline.clearTimeline")));
    connect(clear, &QToolButton::clicked, this, &TimelineView::clearTimeline);
    header->addTrailing(clear);
    column->addWidget(header);
    column->addWidget(new Divider(Qt::Horizontal, this));

    auto *bar = new QWidget(this);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 6, 12, 6);
    barRow->setSpacing(8);
    // The callbacks capture this, so the menus always read the view state live; items are
    // recomputed whenever a menu opens or refreshes.
    m_services = new MultiSelectFilterMenu(
        localized(QStringLiteral("timeline.servicesFilter")), [this] { return m_view.selectedTimelineServiceIds(); },
        [this](const QSet<QUuid> &ids) { m_view.setSelectedTimelineServiceIds(ids); },
        [this] { return serviceFilterItems(); }, bar);
    m_services->setObjectName(QStringLiteral("services-filter"));
    m_rules = new MultiSelectFilterMenu(
        localized(QStringLiteral("timeline.rulesFilter")), [this] { return m_view.selectedTimelineRuleIds(); },
        [this](const QSet<QUuid> &ids) { m_view.setSelectedTimelineRuleIds(ids); }, [this] { return ruleFilterItems(); },
        bar);
    m_rules->setObjectName(QStringLiteral("rules-filter"));
    barRow->addWidget(m_services);
    barRow->addWidget(m_rules);
    barRow->addStretch(1);
    column->addWidget(bar);
    column->addWidget(new Divider(Qt::Horizontal, this));

    m_content = new QStackedWidget(this);
    m_list = new FocusRingListView(m_content);
    m_list->setObjectName(QStringLiteral("timeline-list"));
    m_list->setAccessibleName(localized(QStringLiteral("timeline.title")));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new TimelineRowDelegate(m_list));
    // Uniform sizes let the list take the delegate's one row height for every row.
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setContentsMargins(0, 4, 0, 4);
    // The rows sit on the page's own background, like the rest of the page.
    m_list->viewport()->setBackgroundRole(QPalette::Window);
    // Page order matters: index 0 is the list and 1 the empty state, which refresh and
    // showsEmptyState rely on.
    m_content->addWidget(m_list);
    m_content->addWidget(buildEmptyState());
    column->addWidget(m_content, 1);
    column->addWidget(new Divider(Qt::Horizontal, this));

    auto *footer = new QWidget(this);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(12, 4, 12, 4);
    m_count = new ToneLabel(PageFonts::mono(9), ToneLabel::tertiary(), footer);
    m_count->setObjectName(QStringLiteral("events-count"));
    footerRow->addWidget(m_count);
    footerRow->addStretch(1);
    column->addWidget(footer);

    // Inserts come from the model's append path and resets from its rebuilds.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, signal, this, &TimelineView::refresh);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TimelineView::refresh);
    // Also on store changes directly: an entry that the filters hide adds no row, yet it turns "no
    // events" into "filtered out". The model connected to this signal first, so its rows are
    // current when this runs.
    connect(&m_state.logs(), &LogStore::timelineEntriesChanged, this, &TimelineView::refresh);
    // Rule edits can change which rules the rule menu lists and so its title.
    connect(&m_state.config().streamRules(), &RecordListSignals::changed, this, &TimelineView::refresh);
    // The title names the services (their count, or the one chosen): a
    // health result or a state change of another service leaves it as it is.
    connect(&m_state.runs(), &ServiceRuns::rowsChanged, m_services, &MultiSelectFilterMenu::refresh);
    connect(&m_state.runs(), &ServiceRuns::serviceChanged, this, [this](const QUuid &id) {
        if (m_view.selectedTimelineServiceIds().contains(id))
            m_services->refresh();
    });
    connect(&m_view, &PopoverViewState::selectedTimelineServiceIdsChanged, m_services, &MultiSelectFilterMenu::refresh);
    connect(&m_view, &PopoverViewState::selectedTimelineRuleIdsChanged, m_rules, &MultiSelectFilterMenu::refresh);
    refresh();
}

QWidget *TimelineView::buildEmptyState()
{
    auto *empty = new QWidget(m_content);
    empty->setObjectName(QStringLiteral("timeline-empty"));
    auto *column = new QVBoxLayout(empty);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(new SymbolLabel(QStringLiteral("clock.arrow.circlepath"), 24, ToneLabel::tertiary(), empty));
    m_emptyTitle = new ToneLabel(PageFonts::sized(this, 12), ToneLabel::secondary(), empty);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    column->addWidget(m_emptyTitle);
    m_emptySubtitle = new QLabel(empty);
    m_emptySubtitle->setTextFormat(Qt::PlainText);
    m_emptySubtitle->setWordWrap(true);
    m_emptySubtitle->setAlignment(Qt::AlignCenter);
    m_emptySubtitle->setFont(PageFonts::sized(this, 10));
    m_emptySubtitle->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_emptySubtitle);
    column->addStretch(1);
    return empty;
}

QList<MultiSelectFilterMenu::Item> TimelineView::serviceFilterItems() const
{
    QList<MultiSelectFilterMenu::Item> items;
    // Each service in the runs list shows its emoji and name; its id is the config id that the
    // selection stores.
    for (const ServiceStatus &status : m_state.runs().services())
        items.append({status.config.id, status.config.iconEmoji + QLatin1Char(' ') + status.config.name});
    return items;
}

QList<MultiSelectFilterMenu::Item> TimelineView::ruleFilterItems() const
{
    // Only rules that have produced at least one timeline entry are offered, in the configured
    // order; a rule gone from the configuration drops out even while its entries remain.
    QSet<QUuid> seen;
    for (const TimelineEntry &entry : m_state.logs().timelineEntries())
        seen.insert(entry.ruleId);
    QList<MultiSelectFilterMenu::Item> items;
    for (const StreamRule &rule : m_state.config().streamRules()) {
        if (seen.contains(rule.id))
            items.append({rule.id, rule.name});
    }
    return items;
}

bool TimelineView::showsEmptyState() const
{
    return m_content->currentIndex() == 1;
}

QString TimelineView::emptyTitle() const
{
    return m_emptyTitle->text();
}

QString TimelineView::emptySubtitle() const
{
    return m_emptySubtitle->text();
}

QString TimelineView::countText() const
{
    return m_count->text();
}

void TimelineView::refresh()
{
    const int shown = m_model->rowCount();
    m_content->setCurrentIndex(shown == 0 ? 1 : 0);
    // "No events yet" would be untrue while the filters hide some.
    const bool hidden = shown == 0 && !m_state.logs().timelineEntries().isEmpty();
    m_emptyTitle->setText(localized(hidden ? QStringLiteral("timeline.filteredOutTitle") : QStringLiteral("timeline.emptyTitle")));
    m_emptySubtitle->setText(
        localized(hidden ? QStringLiteral("timeline.filteredOutSubtitle") : QStringLiteral("timeline.emptySubtitle")));
    // Counts the shown rows, not the store's entries, so a filter lowers the number.
    m_count->setText(localizedCount(QStringLiteral("timeline.eventsCount"), shown));
    // The rule menu's title is refreshed here because its items depend on the store's entries,
    // which change on this path too.
    m_rules->refresh();
}

void TimelineView::clearTimeline()
{
    // Clearing goes through the store: its change signal reaches the model, which rebuilds because
    // the size did not grow by one, and then this page refreshes.
    m_state.logs().setTimelineEntries({});
}
