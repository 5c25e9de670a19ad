#include "popover/dashboard/ServiceDetailView.h"

#include "l10n/SentenceText.h"
#include "l10n/TextLookup.h"
#include "popover/ActionButton.h"
#include "popover/dashboard/DetailSections.h"
#include "popover/dashboard/DiagnosticBanner.h"
#include "popover/dashboard/LanAddress.h"
#include "popover/dashboard/PortHolderText.h"
#include "popover/dashboard/SelectableText.h"
#include "popover/dashboard/StatusBadge.h"
#include "state/DazivState.h"
#include "widgets/AccessibleText.h"
#include "widgets/Announcement.h"
#include "widgets/Divider.h"
#include "widgets/InertControl.h"
#include "widgets/LeftToRight.h"
#include "widgets/PageFonts.h"
#include "widgets/Palette.h"
#include "widgets/PillButton.h"
#include "widgets/ToneLabel.h"
#include "widgets/WrappedText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

enum FactIndex { portFact, urlFact, lanFact, uptimeFact, pidFact, typeFact };

QWidget *hbox(QWidget *parent, int spacing, QHBoxLayout **layout)
{
    auto *box = new QWidget(parent);
    *layout = new QHBoxLayout(box);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return box;
}

} // namespace

ServiceDetailView::ServiceDetailView(const Parts &parts, std::function<void()> onBack, QWidget *parent)
    : QWidget(parent)
    , m_parts(parts)
    , m_onBack(std::move(onBack))
    , m_clock(new QTimer(this))
    , m_logsLater(new QTimer(this))
    , m_refreshLater(new QTimer(this))
{
    setObjectName(QStringLiteral("service-detail"));
    m_clock->setInterval(m_parts.clockIntervalMs);
    connect(m_clock, &QTimer::timeout, this, &ServiceDetailView::tick);
    // One store operation emits a change per field, and a failure's state and
    // diagnosis come one after the other: the page follows them together.
    m_refreshLater->setSingleShot(true);
    m_refreshLater->setInterval(0);
    connect(m_refreshLater, &QTimer::timeout, this, &ServiceDetailView::refresh);
    m_logsLater->setSingleShot(true);
    m_logsLater->setInterval(0);
    connect(m_logsLater, &QTimer::timeout, this, &ServiceDetailView::refreshLogs);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    QHBoxLayout *barRow = nullptr;
    QWidget *bar = hbox(this, 0, &barRow);
    barRow->setContentsMargins(16, 6, 16, 6);
    PillButton::Look backLook;
    backLook.textPixelSize = 11;
    backLook.leading = QStringLiteral("chevron.left");
    backLook.leadingPixelSize = 10;
    backLook.padding = QMargins(0, 2, 4, 2);
    m_back = new PillButton(localized(QStringLiteral("dashboard.services")), backLook, bar);
    m_back->setObjectName(QStringLiteral("detail-back"));
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (m_onBack)
            m_onBack();
    });
    barRow->addWidget(m_back);
    barRow->addStretch(1);
    // What the way back tells after a change nobody asked for is its own
    // while it keeps the focus.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *) {
        if (old == m_back)
            m_backTells = false;
    });
    page->addWidget(bar);
    page->addWidget(new Divider(Qt::Horizontal, this));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Tab goes to the controls inside; the page itself is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    QHBoxLayout *titleRow = nullptr;
    QWidget *titleBox = hbox(content, 10, &titleRow);
    m_emoji = new QLabel(titleBox);
    m_emoji->setTextFormat(Qt::PlainText);
    m_emoji->setFont(PageFonts::sized(this, 28));
    titleRow->addWidget(m_emoji);
    auto *names = new QWidget(titleBox);
    auto *namesColumn = new QVBoxLayout(names);
    namesColumn->setContentsMargins(0, 0, 0, 0);
    namesColumn->setSpacing(2);
    m_name = new SelectableText(PageFonts::sized(this, 15, QFont::DemiBold), &SystemColors::primary, names);
    m_name->setWordWrap(true);
    m_name->setObjectName(QStringLiteral("detail-name"));
    m_name->alignAtReadingStart();
    namesColumn->addWidget(m_name);
    m_statusLabel = new StatusLabel(names);
    namesColumn->addWidget(m_statusLabel);
    titleRow->addWidget(names, 1);
    m_badge = new StatusBadge(*m_parts.ticker, m_parts.reduceMotion, titleBox);
    titleRow->addWidget(m_badge);
    column->addWidget(titleBox);
    m_portHolder = new PortHolderText(PageFonts::sized(this, 11), 0, 120, content);
    // The page has the room to show the holder's command broken only where
    // it has spaces.
    m_portHolder->breakIsolatesOnlyAtSpaces();
    column->addWidget(m_portHolder);
    m_partRunning = new WrappedText(PageFonts::sized(this, 11), ToneLabel::secondary(), 0, content);
    m_partRunning->setObjectName(QStringLiteral("part-running"));
    m_partRunning->setVisible(false);
    column->addWidget(m_partRunning);

    column->addWidget(buildFacts(content));
    column->addWidget(buildCommand(content));
    m_health = new HealthCheckSection(content);
    column->addWidget(m_health);
    m_logs = new LogPreviewSection(content);
    column->addWidget(m_logs);
    column->addWidget(buildButtons(content));
    // A holder's command is read a moment later.
    connect(m_portHolder, &PortHolderText::changed, this, [this] {
        if (m_status)
            m_portHolder->dressStart(m_start, *m_status, startDescription(*m_status));
    });
    column->addStretch(1);
    scroll->setWidget(content);
    page->addWidget(scroll, 1);

    DazivState *state = m_parts.state;
    connect(&state->runs(), &ServiceRuns::serviceChanged, this, [this](const QUuid &id) {
        if (id == m_id)
            m_refreshLater->start();
    });
    connect(&state->runs(), &ServiceRuns::rowsChanged, m_refreshLater, qOverload<>(&QTimer::start));
    connect(&state->runs(), &ServiceRuns::diagnosticsChanged, m_refreshLater, qOverload<>(&QTimer::start));
    connect(&state->logs(), &LogStore::logEntriesAppended, this, [this](const QList<LogEntry> &entries, quint64) {
        if (m_logsLater->isActive())
            return;
        if (std::any_of(entries.cbegin(), entries.cend(), [this](const LogEntry &entry) { return entry.serviceId == m_id; }))
            m_logsLater->start();
    });
    connect(&state->logs(), &LogStore::logEntriesChanged, this, [this] {
        if (!m_logsLater->isActive())
            m_logsLater->start();
    });
    if (m_parts.lan)
        connect(m_parts.lan, &LanAddress::hostChanged, m_refreshLater, qOverload<>(&QTimer::start));
}

QWidget *ServiceDetailView::buildFacts(QWidget *parent)
{
    auto *card = new DetailCard(4, parent);
    card->setObjectName(QStringLiteral("detail-facts"));
    const QString labels[] = {localized(QStringLiteral("service.portLabel")), QStringLiteral("URL"), QStringLiteral("LAN"),
                              localized(QStringLiteral("service.uptimeLabel")), QStringLiteral("PID"),
                              localized(QStringLiteral("service.typeLabel"))};
    // One column of captions, 50 wide or as wide as the longest caption of
    // the language.
    const QFontMetrics captionMetrics(PageFonts::sized(this, 10));
    int captionWidth = 50;
    for (const QString &label : labels)
        captionWidth = std::max(captionWidth, captionMetrics.horizontalAdvance(label) + 1);
    for (const QString &label : labels) {
        Fact fact;
        fact.label = label;
        QHBoxLayout *row = nullptr;
        fact.row = hbox(card, 8, &row);
        auto *caption = new ToneLabel(PageFonts::sized(this, 10), ToneLabel::secondary(), fact.row);
        caption->setText(label);
        caption->setFixedWidth(captionWidth);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(caption);
        fact.value = new SelectableText(PageFonts::mono(11), &SystemColors::primary, fact.row);
        fact.value->setAccessibleName(label);
        fact.value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The addresses read as written in a right-to-left page.
        if (m_facts.size() == 1 || m_facts.size() == 2)
            LeftToRight::keep(fact.value);
        row->addWidget(fact.value, 1);
        card->column()->addWidget(fact.row);
        m_facts.append(fact);
    }
    return card;
}

QWidget *ServiceDetailView::buildCommand(QWidget *parent)
{
    auto *card = new DetailCard(4, parent);
    card->setObjectName(QStringLiteral("detail-command"));
    auto *title = new ToneLabel(PageFonts::sized(this, 10, QFont::Medium), ToneLabel::secondary(), card);
    title->setText(localized(QStringLiteral("service.commandLabel")));
    card->column()->addWidget(title);
    // Shown whole, wrapped to the card's width.
    m_command = new WrappedText(PageFonts::mono(11), ToneLabel::primary(), 0, card);
    m_command->setObjectName(QStringLiteral("detail-start-command"));
    LeftToRight::keep(m_command);
    card->column()->addWidget(m_command);
    m_folder = new WrappedText(PageFonts::sized(this, 10), ToneLabel::tertiary(), 0, card);
    m_folder->setObjectName(QStringLiteral("detail-folder"));
    LeftToRight::keep(m_folder);
    card->column()->addWidget(m_folder);
    return card;
}

ActionButton *ServiceDetailView::button(const char *symbol, const char *key, const DynamicColor &color,
                                        std::function<void()> action, QWidget *parent)
{
    auto *made = new ActionButton(QString::fromLatin1(symbol), localized(QString::fromLatin1(key)), color,
                                  std::move(action), parent);
    made->setProperty("labelKey", QString::fromLatin1(key));
    m_buttons.append(made);
    return made;
}

QWidget *ServiceDetailView::buildButtons(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    const auto callWithId = [this](std::function<void(const QUuid &)> DashboardActions::*member,
                                   Asked asked = Asked::nothing) {
        return [this, member, asked] {
            if (asked != Asked::nothing && m_status) {
                m_asked = asked;
                m_askedIn = m_status->runState;
            }
            const auto &action = m_parts.actions->*member;
            if (action && !m_id.isNull())
                action(m_id);
        };
    };
    QHBoxLayout *first = nullptr;
    rows->addWidget(hbox(box, 8, &first));
    m_start = button("play.fill", "service.start", Palette::green(),
                     callWithId(&DashboardActions::startService, Asked::start), box);
    m_start->setUnavailable({});
    m_stop = button("stop.fill", "service.stop", Palette::red(), callWithId(&DashboardActions::stopService, Asked::stop), box);
    m_restart = button("arrow.clockwise", "service.restart", Palette::orange(),
                       callWithId(&DashboardActions::restartService, Asked::restart), box);
    m_restart->setUnavailable({});
    m_openLocal = button("globe", "service.openLocalhost", Palette::blue(), callWithId(&DashboardActions::openInBrowser), box);
    m_openLan = button("network", "service.openLAN", Palette::teal(), [this] {
        if (m_lanURL && m_parts.actions->openURL && m_lanURL->startsWith(QLatin1String("http://")))
            m_parts.actions->openURL(*m_lanURL);
    }, box);
    for (ActionButton *made : {m_start, m_stop, m_restart, m_openLocal, m_openLan})
        first->addWidget(made);
    first->addStretch(1);

    QHBoxLayout *second = nullptr;
    rows->addWidget(hbox(box, 8, &second));
    const DynamicColor primary{QColor(0, 0, 0), QColor(255, 255, 255)};
    second->addWidget(button("terminal", "service.openTerminal", primary, callWithId(&DashboardActions::openInTerminal), box));
    second->addWidget(button("curlybraces", "service.openEditor", primary, callWithId(&DashboardActions::openInEditor), box));
    second->addWidget(button("doc.on.doc", "service.copyURL", primary, callWithId(&DashboardActions::copyURL), box));
    second->addStretch(1);
    return box;
}

void ServiceDetailView::setService(const QUuid &id)
{
    m_id = id;
    m_status.reset();
    // What was asked on the page was asked of the service it showed.
    m_asked = Asked::nothing;
    m_restartUnderWay = false;
    refresh();
    refreshLogs();
}

bool ServiceDetailView::refresh()
{
    const std::optional<ServiceStatus> status = m_parts.state->runs().serviceStatus(m_id);
    if (!status)
        return false;
    apply(*status);
    return true;
}

void ServiceDetailView::apply(const ServiceStatus &status)
{
    m_status = status;
    const ServiceConfig &config = status.config;
    m_lanURL = m_parts.lan ? m_parts.lan->urlFor(status) : std::nullopt;
    m_emoji->setText(config.iconEmoji);
    m_name->setText(config.name);
    const EffectiveServiceState shown = status.effectiveState();
    m_statusLabel->setState(shown);
    m_badge->setState(shown);
    {
        // What the holder means for Start is dressed with the buttons below.
        const QSignalBlocker dressedBelow(m_portHolder);
        m_portHolder->follow(status);
    }
    // Part of a failed or stopped service still runs: Stop and Restart end
    // it, and say so.
    const bool partRunning = status.partRunning();
    if (partRunning)
        m_partRunning->setText(localized(QStringLiteral("service.partStillRuns")));
    m_partRunning->setVisible(partRunning);

    // The page is read by its title, the service's name: as the page, and
    // on the back button, where the focus lands as it opens.
    if (accessibleName() != config.name) {
        setAccessibleName(config.name);
        m_back->setAccessibleDescription(config.name);
    }

    const bool ranByUs = status.runState == ServiceRunState::running && status.spawnedByUs;
    const QString values[] = {QString::number(config.port),
                              config.url,
                              m_lanURL.value_or(QString()),
                              ranByUs ? status.uptimeText(now()) : QString(),
                              status.pid ? QString::number(*status.pid) : QString(),
                              localized(config.type == ServiceType::remote ? QStringLiteral("service.remote")
                                                                           : QStringLiteral("service.local"))};
    const bool shownFacts[] = {true, true, m_lanURL.has_value(), ranByUs, ranByUs && status.pid.has_value(), true};
    for (int i = 0; i < m_facts.size(); ++i) {
        m_facts[i].row->setVisible(shownFacts[i]);
        if (m_facts[i].value->text() != values[i]) {
            m_facts[i].value->setText(values[i]);
            // Read with its label ("Port: 21001"): the value alone says nothing.
            m_facts[i].value->setAccessibleName(m_facts[i].label + QStringLiteral(": ") + values[i]);
        }
    }
    if (m_command->text() != config.startCommand) {
        m_command->setText(config.startCommand);
        m_command->setAccessibleName(localized(QStringLiteral("service.commandLabel")) + QStringLiteral(": ") + config.startCommand);
    }
    if (m_folder->text() != config.workingDirectory) {
        m_folder->setText(config.workingDirectory);
        m_folder->setAccessibleName(config.workingDirectory);
    }

    m_health->setVisible(config.healthCheckEnabled);
    if (config.healthCheckEnabled)
        m_health->setStatus(status, now());

    // Each button says what it acts on, and the run buttons and the ways to
    // open the service the state, as on the card; set before the focus
    // moves, so that a reader hears each once. A button that hides now says
    // the new state only once hidden: told on the focused one about to go,
    // it would be heard twice.
    const QString state = localizedLabel(shown);
    for (ActionButton *made : std::as_const(m_buttons)) {
        const QString label = localized(made->property("labelKey").toString());
        AccessibleText::setName(made, localized(QStringLiteral("service.actionFor"), {label, config.name}));
    }
    const ServiceRunState run = status.runState;
    // The user's own Restart here keeps Restart in place, unable to act,
    // while the service passes through stopped on its way back up (the stop
    // ends and the start is asked for in one go), and while the first
    // health check of the new process is still to answer: the focus that
    // stayed on it hears the state the service came back to once, not
    // "Checking" and the state a moment later.
    const bool firstCheckPending = run == ServiceRunState::running && shown == EffectiveServiceState::checking;
    const bool underWay = m_asked == Asked::restart
        && (run == ServiceRunState::stopping
            || (m_restartUnderWay && (run == ServiceRunState::starting || firstCheckPending)));
    const bool active = isRunningOrStarting(run) || underWay || partRunning;
    QList<ActionButton *> going;
    for (ActionButton *made : {m_start, m_stop, m_restart}) {
        if ((made == m_start) == active && made->isVisibleTo(this))
            going << made;
        else
            describe(made, status, underWay);
    }
    for (ActionButton *made : {m_openLocal, m_openLan})
        AccessibleText::setDescription(made, state);
    m_openLan->setVisible(m_lanURL.has_value());
    showRunButtons(active, status);
    for (ActionButton *made : std::as_const(going))
        describe(made, status, underWay);
    // The way back the focus went to says the state as it goes on changing.
    const QString told = startDescription(status);
    if (m_backTells && m_back->hasFocus() && m_back->accessibleDescription() != told)
        Announcement::tell(m_back, told);
    if (m_restartUnderWay && !underWay)
        m_asked = Asked::nothing;
    m_restartUnderWay = underWay;
    if (status.runState != m_askedIn && !underWay)
        m_asked = Asked::nothing;
}

void ServiceDetailView::describe(ActionButton *made, const ServiceStatus &status, bool restartUnderWay)
{
    if (made == m_start) {
        // Shown while the service stops, a fix of it runs or another
        // service holds its port, but a start now would wait or be refused:
        // Start says why, and what it would end.
        m_portHolder->dressStart(m_start, status, startDescription(status));
        return;
    }
    // While the restart is under way it says why it cannot act.
    if (made == m_restart && restartUnderWay) {
        if (!InertControl::isInert(m_restart))
            m_restart->setUnavailable(localized(QStringLiteral("serviceManager.alreadyRestarting")));
        return;
    }
    // Its leader ended while part of it runs: Stop and Restart stay and
    // keep the focus, and the page shows no banner, so they say why it
    // ended, as Start says it of a crash.
    const QString description = status.partRunning()
        ? localizedSentences({startDescription(status), m_partRunning->text()})
        : localizedLabel(status.effectiveState());
    // Then it acts and says the state again, in one step: the focus that
    // stayed on it hears the state once.
    if (made == m_restart && InertControl::isInert(m_restart))
        m_restart->setAvailable(description);
    else
        AccessibleText::setDescription(made, description);
}

QString ServiceDetailView::startDescription(const ServiceStatus &status) const
{
    QStringList description{localizedLabel(status.effectiveState())};
    if (const std::optional<DiagnosticResult> diagnosis = m_parts.state->runs().diagnosis(status.config.id))
        description << DiagnosticBanner::sentence(*diagnosis);
    return localizedSentences(description);
}

void ServiceDetailView::showRunButtons(bool active, const ServiceStatus &status)
{
    // A focused Start that hides hands the focus to Stop in its place (and
    // back) when the user's own Start or Stop swapped them, and a Restart
    // whose start failed to Start, which says why. A change nobody
    // asked for here (a process that came to the port, a crash, a stop that
    // called the restart off) leaves it on the page's way back, which tells
    // the new state and follows it: a key meant for Start never stops what
    // came.
    const bool asked = m_asked != Asked::nothing && m_asked != Asked::restart && status.runState != m_askedIn;
    const bool restartFailed = m_restartUnderWay && status.runState == ServiceRunState::error;
    QWidget *going = nullptr;
    QWidget *heir = nullptr;
    if (active && m_start->hasFocus()) {
        going = m_start;
        heir = asked ? m_stop : nullptr;
    } else if (!active && (m_stop->hasFocus() || m_restart->hasFocus())) {
        going = m_stop->hasFocus() ? m_stop : m_restart;
        heir = asked || restartFailed ? m_start : nullptr;
    }
    if (active) {
        m_stop->setVisible(true);
        m_restart->setVisible(true);
    } else {
        m_start->setVisible(true);
    }
    if (going && heir) {
        heir->setFocus(Qt::OtherFocusReason);
    } else if (going) {
        Announcement::focusTelling(m_back, startDescription(status));
        m_backTells = m_back->hasFocus();
    }
    m_start->setVisible(!active);
    m_stop->setVisible(active);
    m_restart->setVisible(active);
}

void ServiceDetailView::refreshLogs()
{
    m_logs->setEntries(LogPreviewSection::lastLines(m_parts.state->logs().logEntries(), m_id));
}

QDateTime ServiceDetailView::now() const
{
    return m_parts.now ? m_parts.now() : QDateTime::currentDateTimeUtc();
}

void ServiceDetailView::tick()
{
    if (m_status)
        apply(*m_status);
}

bool ServiceDetailView::isClockRunning() const
{
    return m_clock->isActive();
}

void ServiceDetailView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
    m_clock->start();
}

void ServiceDetailView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_clock->stop();
}

QList<std::pair<QString, QString>> ServiceDetailView::facts() const
{
    QList<std::pair<QString, QString>> shown;
    for (const Fact &fact : m_facts) {
        if (fact.row->isVisibleTo(this))
            shown.append({fact.label, fact.value->text()});
    }
    return shown;
}

QList<ActionButton *> ServiceDetailView::visibleButtons() const
{
    QList<ActionButton *> shown;
    for (ActionButton *made : m_buttons) {
        if (made->isVisibleTo(this))
            shown.append(made);
    }
    return shown;
}
