/*
 * Builds the process picker sheet: a header with a refresh button, a bar of tab chips (All, one
 * per enabled filter rule, then PID), a search field, and a stack that shows a busy bar, an empty
 * note, the process list or the PID panel, above a footer with a count and Done. scan() asks the
 * context's list function for processes and applyScanResult stores them; refresh() then recomputes
 * chips, counts, rows and page from the scan, the selected tab, the text filter and the store.
 * Store signals are gathered through a zero-interval single-shot timer into one refresh. Switches
 * from the list and the PID panel both end in setAttached, which only calls the context's attach
 * or detach; the rows change when the store signals back.
 */
#include "picker/ProcessPickerSheet.h"

#include "l10n/TextLookup.h"
#include "picker/PickerListing.h"
#include "picker/PickerTabChip.h"
#include "picker/PidLookupPanel.h"
#include "picker/ProcessListModel.h"
#include "picker/ProcessListView.h"
#include "runtime/ProcessAttachService.h"
#include "state/DazivState.h"
#include "widgets/ChipScrollArea.h"
#include "widgets/Divider.h"
#include "widgets/PageFonts.h"
#include "widgets/Palette.h"
#include "widgets/SymbolButton.h"
#include "widgets/SymbolLabel.h"
#include "widgets/ToneLabel.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

// The values must follow the order of the addWidget calls on the stack in the constructor, since
// setCurrentIndex is given them directly.
enum Page { scanningPage, emptyPage, listPage, pidPage };

// The search field's rounded grey ground, ringed while its field has the
// focus (a borderless field shows no focus of its own).
class SearchBox : public QWidget
{
public:
    explicit SearchBox(QWidget *parent)
        : QWidget(parent)
    {
    }
    void watch(QWidget *field)
    {
        m_field = field;
        // Filtering the field's events lets the box repaint its ring when the field's focus
        // changes.
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only focus changes of the watched field trigger a repaint; every event is still passed
        // on unchanged.
        if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The inset is half the 1.5-pixel ring pen, so the stroke is not clipped at the widget's
        // edge.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
        QColor fill = SystemColors::gray();
        fill.setAlphaF(0.08f);
        painter.fillPath(shape, fill);
        if (m_field && m_field->hasFocus()) {
            painter.setPen(QPen(SystemColors::accent(palette()), 1.5));
            painter.drawPath(shape);
        }
    }

private:
    QWidget *m_field = nullptr;
};

// What the tab bar shows of a rule; a change of anything else keeps its chips.
bool sameChips(const QList<ProcessFilterRule> &a, const QList<ProcessFilterRule> &b)
{
    // Equal only with the same length and, pair by pair in order, the same id, name and filter
    // type; reordering rules therefore rebuilds the chips.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ProcessFilterRule &x, const ProcessFilterRule &y) {
        return x.id == y.id && x.name == y.name && x.filterType == y.filterType;
    });
}

} // namespace

ProcessPickerSheet::ProcessPickerSheet(const PickerContext &context, std::function<void()> close, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_close(std::move(close))
    , m_refreshTimer(new QTimer(this))
{
    // Missing functions fall back to the attach service, and a zero own pid to this program's pid,
    // before any child widget is given them.
    if (!m_context.list)
        m_context.list = &ProcessAttachService::listUserProcesses;
    if (!m_context.lookup)
        m_context.lookup = &ProcessAttachService::lookupProcess;
    if (m_context.ownPid == 0)
        m_context.ownPid = qint32(QCoreApplication::applicationPid());

    setObjectName(QStringLiteral("process-picker"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    column->addWidget(header());

    m_chipArea = new ChipScrollArea(this);
    auto *chips = new PickerTabBar(m_chipArea);
    chips->setAccessibleName(localized(QStringLiteral("processPicker.tabs")));
    m_chipRow = new QHBoxLayout(chips);
    m_chipRow->setContentsMargins(0, 0, 0, 0);
    m_chipRow->setSpacing(4);
    m_chipArea->setWidget(chips);
    column->addWidget(m_chipArea);

    m_searchBox = searchBox();
    column->addWidget(m_searchBox);
    m_searchDivider = new Divider(Qt::Horizontal, this);
    column->addWidget(m_searchDivider);

    m_stack = new QStackedWidget(this);
    auto *scanning = new QWidget(m_stack);
    auto *scanningLayout = new QHBoxLayout(scanning);
    auto *busy = new QProgressBar(scanning);
    // A 0..0 range makes the bar an indeterminate busy indicator.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(120, 6);
    busy->setAccessibleName(localized(QStringLiteral("processPicker.scanning")));
    scanningLayout->addWidget(busy, 0, Qt::AlignHCenter | Qt::AlignTop);
    m_stack->addWidget(scanning);

    m_empty = new QLabel(m_stack);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setFont(PageFonts::sized(this, 10));
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    m_stack->addWidget(m_empty);

    m_list = new ProcessListView(m_context.ownPid, m_stack);
    m_list->setAccessibleName(localized(QStringLiteral("processPicker.list")));
    m_stack->addWidget(m_list);

    // The PID panel shares the lookup function and own pid, so it marks the same process as self
    // as the list does.
    m_pidPanel = new PidLookupPanel(m_context.lookup, m_context.ownPid, m_stack);
    m_stack->addWidget(m_pidPanel);
    column->addWidget(m_stack, 1);

    column->addWidget(new Divider(Qt::Horizontal, this));
    column->addWidget(footer());

    connect(m_list, &ProcessListView::attachRequested, this,
            [this](const AttachedProcess &process, bool attach) { setAttached(attach, process); });
    connect(m_pidPanel, &PidLookupPanel::attachRequested, this,
            [this](const AttachedProcess &process, bool attach) { setAttached(attach, process); });

    // One store operation signals once per step; the picker follows once.
    m_refreshTimer->setSingleShot(true);
    // With interval 0 the timer fires on the next event-loop pass, after all signals of the
    // current store operation.
    m_refreshTimer->setInterval(0);
    connect(m_refreshTimer, &QTimer::timeout, this, &ProcessPickerSheet::refresh);
    // Without a state nothing triggers refreshes except scans, tab and filter changes.
    if (DazivState *state = m_context.state) {
        connect(&state->config().processFilterRules(), &RecordListSignals::changed, this, &ProcessPickerSheet::scheduleRefresh);
        connect(&state->runs(), &ServiceRuns::servicesChanged, this, &ProcessPickerSheet::scheduleRefresh);
        connect(&state->runs(), &ServiceRuns::serviceChanged, this, &ProcessPickerSheet::scheduleRefresh);
        connect(&state->runs().attachedProcesses(), &RecordListSignals::changed, this, &ProcessPickerSheet::scheduleRefresh);
    }
    // The first refresh builds the chips and pages; scan then marks the sheet as scanning and
    // refreshes again to show the busy page.
    refresh();
    scan();
}

QWidget *ProcessPickerSheet::header()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new QLabel(localized(QStringLiteral("processPicker.title")), row);
    title->setFont(PageFonts::sized(this, 13, QFont::DemiBold));
    title->setWordWrap(true);
    titles->addWidget(title);
    auto *subtitle = new QLabel(localized(QStringLiteral("processPicker.subtitle")), row);
    subtitle->setFont(PageFonts::sized(this, 10));
    subtitle->setWordWrap(true);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(subtitle);
    layout->addLayout(titles, 1);
    m_refresh = SymbolButton::tight(QStringLiteral("arrow.clockwise"), 11, localized(QStringLiteral("processPicker.refresh")), row);
    // The refresh button starts a new scan, not just a repaint of the current one.
    connect(m_refresh, &QAbstractButton::clicked, this, &ProcessPickerSheet::scan);
    layout->addWidget(m_refresh, 0, Qt::AlignTop);
    return row;
}

QWidget *ProcessPickerSheet::searchBox()
{
    auto *box = new SearchBox(this);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(6);
    row->addWidget(new SymbolLabel(QStringLiteral("magnifyingglass"), 10,
                                   [](const QWidget *w) { return SystemColors::tertiary(w->palette()); }, box));
    m_filterField = new QLineEdit(box);
    m_filterField->setFrame(false);
    m_filterField->setFont(PageFonts::sized(this, 11));
    m_filterField->setPlaceholderText(localized(QStringLiteral("processPicker.filterPlaceholder")));
    m_filterField->setAccessibleName(localized(QStringLiteral("processPicker.filterPlaceholder")));
    // The box draws the ground; the field stays see-through on it.
    QPalette clear = m_filterField->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_filterField->setPalette(clear);
    m_filterField->setAutoFillBackground(false);
    box->watch(m_filterField);
    row->addWidget(m_filterField, 1);
    // Every keystroke refilters through setFilter and refresh.
    connect(m_filterField, &QLineEdit::textChanged, this, &ProcessPickerSheet::setFilter);
    return box;
}

QWidget *ProcessPickerSheet::footer()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_footer = new ToneLabel(PageFonts::sized(this, 9), ToneLabel::tertiary(), row);
    layout->addWidget(m_footer, 1);
    m_done = new QPushButton(localized(QStringLiteral("common.done")), row);
    m_done->setFont(PageFonts::sized(this, 11));
    connect(m_done, &QPushButton::clicked, this, [this] {
        // m_close may be empty, in which case Done does nothing.
        if (m_close)
            m_close();
    });
    layout->addWidget(m_done);
    return row;
}

void ProcessPickerSheet::scan()
{
    // A second scan while one runs is ignored; refresh also keeps the button disabled meanwhile.
    if (m_scanning)
        return;
    m_scanning = true;
    // Disabled while the scan runs, the button loses the keyboard focus; it
    // gets it back with the answer.
    m_refreshHadFocus = m_refresh->hasFocus();
    // With m_scanning set, this refresh disables the button and switches to the busy page.
    refresh();
    // The answer is dropped once this picker is gone.
    m_context.list(this, [guard = QPointer<ProcessPickerSheet>(this)](const QList<AttachedProcess> &processes) {
        if (guard)
            guard->applyScanResult(processes);
    });
}

void ProcessPickerSheet::applyScanResult(const QList<AttachedProcess> &processes)
{
    // With more than manyProcesses results while still on All, the sheet jumps to the first
    // enabled rule's tab; this happens after each such scan, but any other selected tab is kept.
    m_processes = processes;
    m_scanning = false;
    if (m_processes.size() > manyProcesses && m_selectedTab == PickerTab::all() && m_context.state) {
        const QList<ProcessFilterRule> enabled = m_context.state->config().enabledProcessFilterRules();
        if (!enabled.isEmpty())
            m_selectedTab = PickerTab::rule(enabled.first().id);
    }
    refresh();
    // std::exchange clears the flag either way; focus returns to the button only while the focus
    // is still inside this sheet, so focus elsewhere is never taken.
    if (std::exchange(m_refreshHadFocus, false) && isAncestorOf(QApplication::focusWidget()))
        m_refresh->setFocus();
}

void ProcessPickerSheet::setAttached(bool attached, const AttachedProcess &process)
{
    // Attaching hands the listed process over as it is.
    if (attached) {
        if (m_context.attach)
            m_context.attach(process);
        return;
    }
    // Detaching needs the store: the stored entry with the same pid is found and detached by its
    // stored id, only the first match; nothing happens when no entry has that pid.
    if (!m_context.state || !m_context.detach)
        return;
    for (const AttachedProcess &entry : m_context.state->runs().attachedProcesses().all()) {
        if (entry.pid == process.pid) {
            m_context.detach(entry.id);
            return;
        }
    }
}

void ProcessPickerSheet::selectTab(const PickerTab &tab)
{
    // Reselecting the current tab does nothing.
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    refresh();
}

void ProcessPickerSheet::setFilter(const QString &filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    // The field is written only when the call came from elsewhere; when its own textChanged led
    // here, the text already matches.
    if (m_filterField->text() != filter)
        m_filterField->setText(filter);
    refresh();
}

QList<PickerTabChip *> ProcessPickerSheet::tabChips() const
{
    QList<PickerTabChip *> widgets;
    // Order is the bar's order: All, enabled rules, then PID.
    for (const Chip &chip : m_chips)
        widgets.append(chip.widget);
    return widgets;
}

PickerTabChip *ProcessPickerSheet::chip(const PickerTab &tab) const
{
    for (const Chip &chip : m_chips) {
        if (chip.tab == tab)
            return chip.widget;
    }
    return nullptr;
}

void ProcessPickerSheet::scheduleRefresh()
{
    // Restarting the single-shot timer folds several signals from one operation into one refresh.
    m_refreshTimer->start();
}

void ProcessPickerSheet::rebuildChips(const QList<ProcessFilterRule> &enabled)
{
    // The chips are kept when they would show the same; the very first call always builds them.
    if (!m_chips.isEmpty() && sameChips(enabled, m_chipRules))
        return;
    m_chipRules = enabled;
    std::optional<PickerTab> focused;
    // The focused chip's tab is remembered so the rebuilt chip for it gets focus back; old chips
    // are deleted later because this can run from inside a chip's own clicked signal.
    for (const Chip &chip : std::as_const(m_chips)) {
        if (chip.widget->hasFocus())
            focused = chip.tab;
        chip.widget->hide();
        chip.widget->deleteLater();
    }
    m_chips.clear();
    m_chips.append({PickerTab::all(), new PickerTabChip(QStringLiteral("list.bullet"), localized(QStringLiteral("logs.all")))});
    for (const ProcessFilterRule &rule : enabled)
        m_chips.append({PickerTab::rule(rule.id), new PickerTabChip(ProcessFilterRule::symbolName(rule.filterType), rule.name)});
    m_chips.append({PickerTab::pid(), new PickerTabChip(QStringLiteral("number"), localized(QStringLiteral("processPicker.pidTab")))});
    // Removes every layout item, the old stretch included; the new chips are added below.
    while (QLayoutItem *item = m_chipRow->takeAt(0))
        delete item;
    for (const Chip &chip : std::as_const(m_chips)) {
        m_chipRow->addWidget(chip.widget);
        connect(chip.widget, &QAbstractButton::clicked, this, [this, tab = chip.tab] { selectTab(tab); });
        // A screen reader's toggle action checks the chip without a click;
        // unchecking the selected tab's chip is taken back.
        connect(chip.widget, &QAbstractButton::toggled, this, [this, tab = chip.tab, widget = chip.widget](bool on) {
            if (on)
                selectTab(tab);
            else if (tab == m_selectedTab)
                widget->setSelected(true);
        });
        if (focused && chip.tab == *focused)
            chip.widget->setFocus();
    }
    m_chipRow->addStretch(1);
    // Keep the tab order of the bar: refresh, tabs, then the field.
    QWidget *previous = m_refresh;
    for (const Chip &chip : std::as_const(m_chips)) {
        setTabOrder(previous, chip.widget);
        previous = chip.widget;
    }
    setTabOrder(previous, m_filterField);
    // The bar widget is resized to its new chips so the scroll area's content fits them.
    m_chipArea->widget()->adjustSize();
}

void ProcessPickerSheet::refresh()
{
    // A pending scheduled refresh is cancelled, since this pass covers it.
    m_refreshTimer->stop();
    DazivState *state = m_context.state;
    // Without a state there are no rules: only the All and PID chips show, and the rule list
    // referenced below is that empty list.
    const QList<ProcessFilterRule> enabled = state ? state->config().enabledProcessFilterRules() : QList<ProcessFilterRule>{};
    const QList<ProcessFilterRule> &rules = state ? state->config().processFilterRules().all() : enabled;
    rebuildChips(enabled);

    // Counts are over the whole scan, whatever the text filter.
    const QList<AttachedProcess> unmanaged =
        PickerListing::unmanaged(m_processes, state ? PickerListing::managedPids(state->runs().services()) : QSet<qint32>{});
    for (const Chip &chip : std::as_const(m_chips)) {
        chip.widget->setSelected(chip.tab == m_selectedTab);
        // The PID chip gets no count.
        if (chip.tab.kind == PickerTab::Kind::all)
            chip.widget->setCount(int(unmanaged.size()));
        else if (chip.tab.kind == PickerTab::Kind::rule)
            chip.widget->setCount(int(PickerListing::ofTab(unmanaged, chip.tab, rules, m_matcher).size()));
    }
    m_chipArea->widget()->adjustSize();
    // The area's height is fixed to the chips' height so it never takes space from the stack.
    m_chipArea->setFixedHeight(m_chipArea->widget()->sizeHint().height());

    const bool onPid = m_selectedTab.kind == PickerTab::Kind::pid;
    m_searchBox->setVisible(!onPid);
    m_searchDivider->setVisible(!onPid);
    // The refresh button stays disabled while a scan runs.
    m_refresh->setEnabled(!m_scanning);
    // Attached pids are updated before the PID branch returns, so the PID panel's row is current
    // too.
    refreshAttached();
    if (onPid) {
        m_stack->setCurrentIndex(pidPage);
        m_footer->setText(localized(QStringLiteral("processPicker.enterPidFooter")));
        return;
    }
    // The shown rows are the selected tab's subset of the unmanaged processes, then narrowed by
    // the search text.
    const QList<AttachedProcess> shown = PickerListing::filtered(PickerListing::ofTab(unmanaged, m_selectedTab, rules, m_matcher), m_filter);
    // Command lines are hidden for rows of a tab for which isDerivedDataRule holds.
    m_list->processModel()->setProcesses(shown, PickerListing::isDerivedDataRule(m_selectedTab, rules));
    // The footer counts the rows after the text filter, not the tab's total on its chip.
    m_footer->setText(localized(QStringLiteral("processPicker.processesCount"), {qlonglong(shown.size())}));
    // While scanning the busy page wins, even though the model already holds rows from the
    // previous scan.
    if (m_scanning) {
        m_stack->setCurrentIndex(scanningPage);
    } else if (shown.isEmpty()) {
        m_empty->setText(localized(m_selectedTab.kind == PickerTab::Kind::rule ? QStringLiteral("processPicker.noMatchRule")
                                                                              : QStringLiteral("processPicker.noProcesses")));
        m_stack->setCurrentIndex(emptyPage);
    } else {
        m_stack->setCurrentIndex(listPage);
    }
}

void ProcessPickerSheet::refreshAttached()
{
    // Rebuilt from the store on each refresh; without a state no process is shown as attached.
    QSet<qint32> pids;
    if (m_context.state) {
        for (const AttachedProcess &process : m_context.state->runs().attachedProcesses().all())
            pids.insert(process.pid);
    }
    m_list->processModel()->setAttachedPids(pids);
    m_pidPanel->setAttachedPids(pids);
}
