/*
 * Builds the logs page: a header with the stats toggle and copy, export and clear buttons; a
 * source menu and fingerprint chip; level chips with an auto-scroll switch; the filtered log list
 * over a LogListModel; and a footer with the line count and a short-lived message. The chosen
 * source and the panel's expansion live in PopoverViewState, and this view reacts to their change
 * signals rather than keeping its own copy. The model's row inserts, removals and resets are
 * gathered by a zero-delay single-shot timer into one countChanged per event-loop turn, which
 * updates the count, the empty text and the scroll position. The statistics panel exists only
 * while the page is expanded, and its message picks feed the model's fingerprint filter.
 */
#include "popover/logs/LogsView.h"

#include "l10n/CountedText.h"
#include "l10n/TextLookup.h"
#include "popover/PopoverViewState.h"
#include "popover/logs/LogExport.h"
#include "popover/logs/LogLineDelegate.h"
#include "popover/logs/LogListModel.h"
#include "popover/logs/LogStatsPanel.h"
#include "state/DazivState.h"
#include "state/ProcessFilterRule.h"
#include "widgets/ChipLooks.h"
#include "widgets/Divider.h"
#include "widgets/FocusRingListView.h"
#include "widgets/MenuText.h"
#include "widgets/MiniSwitch.h"
#include "widgets/PageFonts.h"
#include "widgets/PageHeader.h"
#include "widgets/Palette.h"
#include "widgets/SymbolButton.h"
#include "widgets/ToneLabel.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

// The list's faint shade (black at 3 % over the window), from the current
// palette at every paint; without rows, a line in its middle saying why.
class ShadedListView : public FocusRingListView
{
public:
    using FocusRingListView::FocusRingListView;

    QString emptyText() const { return m_emptyText; }
    void setEmptyText(const QString &text)
    {
        // Identical text is skipped, so the repeated calls from countChanged cause no repaint.
        if (text == m_emptyText)
            return;
        m_emptyText = text;
        setAccessibleDescription(text);
        viewport()->update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // Mixed here, so one opaque fill does it.
            const QColor window = palette().color(QPalette::Window);
            // The painter lives in an inner scope, so it ends before the base class paints the
            // rows on the same viewport.
            QPainter painter(viewport());
            // Scaling each channel by 0.97 equals black at 3 % over the window colour; computing
            // it here makes the fill opaque. The viewport's own autofill is switched off in the
            // constructor, so this fill is the list's background.
            painter.fillRect(event->rect(),
                             QColor::fromRgbF(window.redF() * 0.97f, window.greenF() * 0.97f, window.blueF() * 0.97f));
            // The empty text appears only when a model with no rows is set and a text is present;
            // refreshEmptyText clears the text as soon as rows exist.
            if (model() && model()->rowCount() == 0 && !m_emptyText.isEmpty()) {
                painter.setFont(PageFonts::sized(this, 11));
                painter.setPen(SystemColors::tertiary(palette()));
                painter.drawText(viewport()->rect().adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextWordWrap, m_emptyText);
            }
        }
        FocusRingListView::paintEvent(event);
    }

private:
    QString m_emptyText;
};

namespace {

// Returns the row widget and hands its horizontal layout back through layout, with the given
// margins and 6 px spacing.
QWidget *rowWidget(QWidget *parent, int horizontal, int vertical, QHBoxLayout **layout)
{
    auto *widget = new QWidget(parent);
    *layout = new QHBoxLayout(widget);
    (*layout)->setContentsMargins(horizontal, vertical, horizontal, vertical);
    (*layout)->setSpacing(6);
    return widget;
}

} // namespace

LogsView::LogsView(DazivState &state, PopoverViewState &view, std::function<void()> onBack, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_view(view)
    , m_model(new LogListModel(state.logs(), view, this))
    , m_countTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("logs-view"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new PageHeader(localized(QStringLiteral("logs.title")), std::move(onBack), this);
    m_showStats = SymbolButton::tight(QStringLiteral("chart.bar.xaxis"), 10, localized(QStringLiteral("logs.showStats")));
    m_hideStats = SymbolButton::tight(QStringLiteral("rectangle.righthalf.inset.filled.arrow.right"), 10,
                                        localized(QStringLiteral("logs.hideStats")));
    // Both buttons toggle the shared expanded state. The buttons' visibility and the panel follow
    // through followExpansion once expandedChanged fires.
    const auto flip = [this] { m_view.setExpanded(!m_view.isExpanded()); };
    connect(m_showStats, &QToolButton::clicked, this, flip);
    connect(m_hideStats, &QToolButton::clicked, this, flip);
    header->addTrailing(m_showStats);
    header->addTrailing(m_hideStats);
    // Each entry pairs a symbol and a help text key with the member function its button runs.
    const struct {
        const char *symbol;
        const char *help;
        void (LogsView::*action)();
    } actions[] = {
        {"doc.on.doc", "logs.copy", &LogsView::copyLogs},
        {"square.and.arrow.down", "logs.export", &LogsView::exportLogs},
        {"trash", "logs.clear", &LogsView::clearSelectedLogs},
    };
    for (const auto &action : actions) {
        auto *button = SymbolButton::tight(QString::fromLatin1(action.symbol), 10, localized(QString::fromLatin1(action.help)));
        connect(button, &QToolButton::clicked, this, action.action);
        header->addTrailing(button);
    }
    column->addWidget(header);
    column->addWidget(new Divider(Qt::Horizontal, this));
    column->addWidget(buildSourceRow());
    column->addWidget(buildLevelRow());
    column->addWidget(new Divider(Qt::Horizontal, this));

    auto *area = new QWidget(this);
    m_listArea = new QHBoxLayout(area);
    m_listArea->setContentsMargins(0, 0, 0, 0);
    m_listArea->setSpacing(0);
    m_shadedList = new ShadedListView(area);
    m_list = m_shadedList;
    m_list->setObjectName(QStringLiteral("log-list"));
    // Log lines are program output: left to right in every language.
    m_list->setLayoutDirection(Qt::LeftToRight);
    m_list->setAccessibleName(localized(QStringLiteral("logs.title")));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new LogLineDelegate(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setContentsMargins(0, 4, 0, 4);
    // Autofill is off because ShadedListView paints the whole background itself.
    m_list->viewport()->setAutoFillBackground(false);
    // Selected lines copy as the copy button writes them.
    auto *copySelection = new QAction(m_list);
    copySelection->setShortcut(QKeySequence::Copy);
    // With a widget shortcut, the copy key acts only while the list has focus, leaving other
    // widgets' copy untouched.
    copySelection->setShortcutContext(Qt::WidgetShortcut);
    connect(copySelection, &QAction::triggered, this, [this] {
        QModelIndexList rows = m_list->selectionModel()->selectedRows();
        // Selected indexes come in the order they were selected; sorting puts the copied lines in
        // list order.
        std::sort(rows.begin(), rows.end());
        QStringList lines;
        for (const QModelIndex &row : std::as_const(rows))
            lines.append(LogListModel::lineOf(m_model->entryAt(row.row())));
        QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
    });
    m_list->addAction(copySelection);
    m_listArea->addWidget(m_list, 1);
    column->addWidget(area, 1);
    column->addWidget(new Divider(Qt::Horizontal, this));
    column->addWidget(buildFooter());

    // A burst of appends moves the footer and the list once per turn.
    m_countTimer->setSingleShot(true);
    // A single-shot timer with interval 0 means every start in one event-loop turn restarts the
    // same pending timeout, so a burst of changes yields one countChanged.
    m_countTimer->setInterval(0);
    connect(m_countTimer, &QTimer::timeout, this, &LogsView::countChanged);
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, signal, m_countTimer, qOverload<>(&QTimer::start));
    // Whether the row the keys move from showed as the turn's first change came.
    for (auto signal : {&QAbstractItemModel::rowsAboutToBeInserted, &QAbstractItemModel::rowsAboutToBeRemoved}) {
        connect(m_model, signal, this, [this] {
            // The current row's visibility is recorded only before the turn's first change, while
            // the timer is not yet running, because later changes in that turn may already have
            // moved the row.
            if (!m_countTimer->isActive())
                m_currentRowShown = m_list->hasFocus() && currentRowShown();
        });
    }
    // A reset, such as a filter change, goes through the same path as inserts and removals.
    connect(m_model, &QAbstractItemModel::modelReset, m_countTimer, qOverload<>(&QTimer::start));
    // A line the filters hide adds no row, but may change why the list is empty.
    connect(&m_state.logs(), &LogStore::logEntriesAppended, this, [this] {
        // Only an empty list needs this, to switch its text between no lines and lines filtered
        // out; a non-empty list already gets rowsInserted for any line it shows.
        if (m_model->rowCount() == 0)
            m_countTimer->start();
    });

    connect(&m_view, &PopoverViewState::selectedLogServiceIdChanged, this, [this] {
        refreshSource();
        // The open panel follows the chosen source; m_panel is null while the page is collapsed.
        if (m_panel)
            m_panel->setServiceId(m_view.selectedLogServiceId());
    });
    // The source menu names the chosen service: other services' changes leave it.
    connect(&m_state.runs(), &ServiceRuns::rowsChanged, this, &LogsView::refreshSource);
    connect(&m_state.runs(), &ServiceRuns::serviceChanged, this, [this](const QUuid &id) {
        // A change to any other service cannot change the chosen source's name.
        if (m_view.selectedLogServiceId() == id)
            refreshSource();
    });
    connect(&m_state.runs().attachedProcesses(), &RecordListSignals::changed, this, &LogsView::refreshSource);
    connect(&m_view, &PopoverViewState::expandedChanged, this, &LogsView::followExpansion);

    // The current count is taken as already shown, so the first countChanged does not rescroll for
    // rows that were there from the start.
    m_shownCount = m_model->rowCount();
    m_count->setText(lineCountText());
    refreshEmptyText();
    refreshSource();
    refreshLevelChips();
    // Builds the panel at once if the page opens already expanded.
    followExpansion();
}

QWidget *LogsView::buildSourceRow()
{
    QHBoxLayout *row = nullptr;
    QWidget *widget = rowWidget(this, 12, 6, &row);
    m_source = new PillButton(QString(), ChipLooks::menuButton(4, true, false), widget);
    m_source->setObjectName(QStringLiteral("source-menu"));
    m_source->setElidable(true);
    auto *menu = new QMenu(m_source);
    // The menu is refilled each time it opens, so it lists the services and attached processes of
    // that moment.
    connect(menu, &QMenu::aboutToShow, this, &LogsView::fillSourceMenu);
    m_source->setPopupMode(QToolButton::InstantPopup);
    m_source->setMenu(menu);
    row->addWidget(m_source);
    row->addStretch(1);
    PillButton::Look chip;
    chip.textPixelSize = 9;
    chip.textWeight = QFont::Medium;
    chip.leading = QStringLiteral("line.3.horizontal.decrease.circle.fill");
    chip.leadingPixelSize = 9;
    chip.trailing = QStringLiteral("xmark");
    chip.trailingPixelSize = 7;
    chip.spacing = 3;
    chip.padding = {6, 3, 6, 3};
    chip.background = [](const QWidget *w) { return Palette::blue().withAlpha(0.15).resolve(w); };
    m_fingerprintChip = new PillButton(localized(QStringLiteral("logs.filtered")), chip, widget);
    m_fingerprintChip->setObjectName(QStringLiteral("fingerprint-chip"));
    // Hidden until a fingerprint filter is set. A click clears the filter, which hides the chip
    // again.
    m_fingerprintChip->hide();
    connect(m_fingerprintChip, &QToolButton::clicked, this, [this] { setFingerprintFilter(QString()); });
    row->addWidget(m_fingerprintChip);
    return widget;
}

QWidget *LogsView::buildLevelRow()
{
    QHBoxLayout *row = nullptr;
    QWidget *widget = rowWidget(this, 12, 4, &row);
    // This list gives the chips' order, and refreshLevelChips matches chips to levels by index
    // with the same list, so both lists must change together.
    const QList<std::optional<LogLevel>> levels{std::nullopt, LogLevel::info, LogLevel::warn, LogLevel::error};
    for (const std::optional<LogLevel> &level : levels) {
        const QString text = level ? textOf(*level).toUpper() : localized(QStringLiteral("logs.all"));
        auto *chip = new PillButton(text, ChipLooks::levelChip(false), widget);
        if (!level)
            chip->setAccessibleName(localized(QStringLiteral("logs.allLevels")));
        // A level of nullopt means all levels.
        chip->onChosen([this, level] { setSelectedLevel(level); });
        m_levelChips.append(chip);
        row->addWidget(chip);
    }
    row->addStretch(1);
    m_autoScrollSwitch = new MiniSwitch(QStringLiteral("arrow.down.to.line"), localized(QStringLiteral("logs.autoScrollToLatest")), widget);
    // Starts in step with m_autoScroll; later toggles come back through setAutoScroll.
    m_autoScrollSwitch->setChecked(m_autoScroll);
    connect(m_autoScrollSwitch, &QAbstractButton::toggled, this, &LogsView::setAutoScroll);
    row->addWidget(m_autoScrollSwitch);
    return widget;
}

QWidget *LogsView::buildFooter()
{
    QHBoxLayout *row = nullptr;
    QWidget *widget = rowWidget(this, 12, 4, &row);
    m_count = new ToneLabel(PageFonts::mono(9), ToneLabel::tertiary(), widget);
    m_count->setObjectName(QStringLiteral("line-count"));
    row->addWidget(m_count);
    m_message = new ToneLabel(PageFonts::sized(this, 9), [](const QWidget *w) { return Palette::green().resolve(w); }, widget);
    m_message->setObjectName(QStringLiteral("status-text"));
    // A saved file's path keeps its folder and its end in view.
    m_message->setElideMode(Qt::ElideMiddle);
    // Stays hidden until showMessage shows it.
    m_message->hide();
    row->addWidget(m_message);
    row->addStretch(1);
    return widget;
}

QString LogsView::displayName(const QString &name, const QString &command)
{
    // A project name derived from the command wins. Otherwise the last path component of name is
    // used, so "/usr/bin/tool" gives "tool", and a name without a slash comes back whole.
    if (const std::optional<QString> project = ProcessFilterRule::derivedDataProjectName(command))
        return *project;
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? name : name.mid(slash + 1);
}

QString LogsView::selectedSourceName() const
{
    const std::optional<QUuid> &id = m_view.selectedLogServiceId();
    // No id means all sources.
    if (!id)
        return localized(QStringLiteral("logs.all"));
    // Configured services are checked before attached processes, and an attached process is shown
    // with the clip mark. An id that matches neither falls back to the "all" text.
    if (const std::optional<ServiceConfig> config = m_state.config().services().find(*id))
        return config->name;
    for (const AttachedProcess &process : m_state.runs().attachedProcesses()) {
        if (process.id == *id)
            return QStringLiteral("📎 ") + displayName(process.name, process.command);
    }
    return localized(QStringLiteral("logs.all"));
}

void LogsView::fillSourceMenu()
{
    QMenu *menu = m_source->menu();
    menu->clear();
    menu->addAction(localized(QStringLiteral("logs.all")), this, [this] { m_view.setSelectedLogServiceId(std::nullopt); });
    for (const ServiceStatus &status : m_state.runs().services()) {
        // Each action keeps its own copy of the id, since the lambda runs long after this loop has
        // finished.
        const QUuid id = status.config.id;
        menu->addAction(menuText(status.config.name), this, [this, id] { m_view.setSelectedLogServiceId(id); });
    }
    // The separator and the attached processes appear only when at least one process is attached.
    if (m_state.runs().attachedProcesses().isEmpty())
        return;
    menu->addSeparator();
    for (const AttachedProcess &process : m_state.runs().attachedProcesses()) {
        const QUuid id = process.id;
        const QString title = QStringLiteral("📎 ") + displayName(process.name, process.command)
            + QStringLiteral(" (PID ") + QString::number(process.pid) + QLatin1Char(')');
        menu->addAction(menuText(title), this, [this, id] { m_view.setSelectedLogServiceId(id); });
    }
}

void LogsView::refreshSource()
{
    const QString name = selectedSourceName();
    // Relabelling is skipped when the name has not changed, since this runs on every rowsChanged
    // of the services.
    if (name != m_source->label()) {
        m_source->setLabel(name);
        // Not a second "All" beside the level chip's.
        m_source->setAccessibleName(localized(QStringLiteral("logs.sourceMenu"), {name}));
    }
}

void LogsView::setSelectedLevel(std::optional<LogLevel> level)
{
    m_level = level;
    // The model does the filtering; the chips only show which level is chosen.
    m_model->setLevel(level);
    refreshLevelChips();
}

void LogsView::refreshLevelChips()
{
    const QList<std::optional<LogLevel>> levels{std::nullopt, LogLevel::info, LogLevel::warn, LogLevel::error};
    for (qsizetype i = 0; i < m_levelChips.size(); ++i) {
        // Chip i matches entry i of levels, in the order buildLevelRow created the chips.
        m_levelChips.at(i)->setLook(ChipLooks::levelChip(levels.at(i) == m_level));
        m_levelChips.at(i)->setSelected(levels.at(i) == m_level);
    }
}

QString LogsView::fingerprintFilter() const
{
    return m_model->fingerprint();
}

void LogsView::setFingerprintFilter(const QString &fingerprint)
{
    m_model->setFingerprint(fingerprint);
    // An empty fingerprint clears the filter; the chip shows only while a filter is set.
    m_fingerprintChip->setVisible(!fingerprint.isEmpty());
}

void LogsView::setAutoScroll(bool on)
{
    m_autoScroll = on;
    // Keeps the switch in step when this is called from elsewhere. When the switch itself caused
    // the call, the states already match and the switch is left alone.
    if (m_autoScrollSwitch->isChecked() != on)
        m_autoScrollSwitch->setChecked(on);
}

void LogsView::followExpansion()
{
    const bool expanded = m_view.isExpanded();
    m_showStats->setVisible(!expanded);
    m_hideStats->setVisible(expanded);
    // Nothing changes when the panel's presence already matches the expanded state.
    if (expanded == (m_panel != nullptr))
        return;
    if (expanded) {
        // Made anew each time, so the picked group starts empty.
        m_panelDivider = new Divider(Qt::Vertical, this);
        m_panel = new LogStatsPanel(m_state.logs(), m_view.selectedLogServiceId(), this);
        connect(m_panel, &LogStatsPanel::fingerprintPicked, this, &LogsView::setFingerprintFilter);
        m_listArea->addWidget(m_panelDivider);
        m_listArea->addWidget(m_panel);
    } else {
        // Hiding first removes the panel from view at once; deleteLater destroys it once control
        // returns to the event loop.
        m_panel->hide();
        m_panelDivider->hide();
        m_panel->deleteLater();
        m_panelDivider->deleteLater();
        // Nulled so the check above and the source-change handler see no panel.
        m_panel = nullptr;
        m_panelDivider = nullptr;
    }
}

QString LogsView::lineCountText() const
{
    // Counts the model's rows, that is, the lines left after the model's filters.
    return localizedCount(QStringLiteral("logs.linesCount"), m_model->rowCount());
}

QString LogsView::emptyListText() const
{
    return m_shadedList->emptyText();
}

void LogsView::refreshEmptyText()
{
    // Any row clears the text.
    if (m_model->rowCount() > 0) {
        m_shadedList->setEmptyText(QString());
        return;
    }
    // Lines hidden by the level or the message filter are not "no lines".
    m_shadedList->setEmptyText(localized(m_model->sourceHasEntries() ? QStringLiteral("logs.filteredOut")
                                                                     : QStringLiteral("logs.empty")));
}

void LogsView::countChanged()
{
    refreshEmptyText();
    const int count = m_model->rowCount();
    // The count text and auto-scroll act only when the number of rows changed, so a reset that
    // keeps the count scrolls nothing.
    if (count != m_shownCount) {
        m_shownCount = count;
        m_count->setText(lineCountText());
        // An empty list has nothing to scroll to.
        if (m_autoScroll && count > 0)
            m_list->scrollToBottom();
    }
    // While the keys are in the list, the row they move from stays in sight:
    // the list follows the newest line only as far as that row allows, and
    // rows that leave above it do not carry it out of view. A row scrolled
    // away from by the wheel is not brought back.
    if (std::exchange(m_currentRowShown, false) && m_list->hasFocus() && m_list->currentIndex().isValid())
        m_list->scrollTo(m_list->currentIndex());
}

bool LogsView::currentRowShown() const
{
    const QModelIndex current = m_list->currentIndex();
    // A row counts as shown when any part of it overlaps the viewport.
    return current.isValid() && m_list->viewport()->rect().intersects(m_list->visualRect(current));
}

QString LogsView::exportedMessage() const
{
    // Empty while the message is hidden.
    return m_message->isHidden() ? QString() : m_message->text();
}

void LogsView::showMessage(const QString &text)
{
    m_message->setText(text);
    m_message->setToolTip(text);
    m_message->show();
    // Each message schedules its own clearing, which also takes a newer one.
    QTimer::singleShot(m_messageMs, m_message, [label = m_message] {
        // m_message is the timer's context object, so the clearing is dropped if the label is
        // destroyed first.
        label->hide();
        label->setText(QString());
    });
}

void LogsView::copyLogs()
{
    // Copies every line the model shows, not only the selection, and the message counts those same
    // rows.
    QGuiApplication::clipboard()->setText(m_model->logText());
    showMessage(localizedCount(QStringLiteral("logs.linesCopied"), m_model->rowCount()));
}

void LogsView::exportLogs()
{
    const QString text = m_model->logText();
    // The file is named after the configured service; all sources and attached processes keep the
    // name "all".
    QString name = QStringLiteral("all");
    if (const std::optional<QUuid> &id = m_view.selectedLogServiceId()) {
        if (const std::optional<ServiceConfig> config = m_state.config().services().find(*id))
            name = config->name;
    }
    const QString fileName = LogExport::fileName(name, QDateTime::currentDateTime());
    const LogExport::Result result = LogExport::write(text, LogExport::downloadsFolder(), fileName);
    switch (result.outcome) {
    // With no download folder, nothing is written and no message is shown.
    case LogExport::Result::Outcome::noFolder:
        return;
    case LogExport::Result::Outcome::saved:
        // The folder too, so the file can be found.
        showMessage(localized(QStringLiteral("logs.savedTo"), {LogExport::shownPath(result.path, QDir::homePath())}));
        return;
    case LogExport::Result::Outcome::failed:
        showMessage(localized(QStringLiteral("logs.exportFailed")));
        return;
    }
}

void LogsView::clearSelectedLogs()
{
    // Passes the current source, or nullopt when all sources are chosen; the store decides what
    // that clears.
    m_state.logs().clearLogs(m_view.selectedLogServiceId());
}
