#include "popover/dashboard/ServiceCardView.h"

#include "l10n/NumberTexts.h"
#include "l10n/SentenceText.h"
#include "l10n/TextLookup.h"
#include "popover/ActionButton.h"
#include "popover/dashboard/DiagnosticBanner.h"
#include "popover/dashboard/PortHolderText.h"
#include "popover/dashboard/StatusBadge.h"
#include "widgets/AccessibleText.h"
#include "widgets/Announcement.h"
#include "widgets/MenuText.h"
#include "widgets/PageFonts.h"
#include "widgets/Palette.h"
#include "widgets/TagChip.h"
#include "widgets/ToneLabel.h"
#include "widgets/WrappedText.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

constexpr int radius = 8;

// The last health check: a 5-pixel dot, green or red.
class HealthDot : public QWidget
{
public:
    explicit HealthDot(QWidget *parent) : QWidget(parent) { setFixedSize(5, 5); }
    void setOk(bool ok)
    {
        if (ok == m_ok)
            return;
        m_ok = ok;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush((m_ok ? Palette::green() : Palette::red()).resolve(this));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    bool m_ok = true;
};

QWidget *pair(const QString &label, ToneLabel **value, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    auto *caption = new ToneLabel(PageFonts::sized(parent, 10), ToneLabel::tertiary(), box);
    caption->setText(label + QLatin1Char(':'));
    row->addWidget(caption);
    *value = new ToneLabel(PageFonts::mono(10), ToneLabel::secondary(), box);
    row->addWidget(*value);
    return box;
}

} // namespace

ServiceCardView::ServiceCardView(const ServiceStatus &status, const Context &context, QWidget *parent)
    : QAbstractButton(parent)
    , m_status(status)
    , m_context(context)
{
    setObjectName(QStringLiteral("service-card"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    build();
    applyStatus();
    m_toldFixOutcome = m_status.fixOutcome;
}

void ServiceCardView::build()
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(10, 10, 10, 10);
    m_column->setSpacing(6);

    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    m_emoji = new QLabel(header);
    m_emoji->setTextFormat(Qt::PlainText);
    m_emoji->setFont(PageFonts::sized(this, 18));
    headerRow->addWidget(m_emoji);

    auto *lines = new QWidget(header);
    auto *linesColumn = new QVBoxLayout(lines);
    linesColumn->setContentsMargins(0, 0, 0, 0);
    linesColumn->setSpacing(1);
    auto *nameLine = new QWidget(lines);
    auto *nameRow = new QHBoxLayout(nameLine);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(6);
    m_name = new ToneLabel(PageFonts::sized(this, 12, QFont::DemiBold), ToneLabel::primary(), nameLine);
    m_name->setObjectName(QStringLiteral("service-name"));
    nameRow->addWidget(m_name, 1);
    m_remoteChip = new TagChip(localized(QStringLiteral("service.remote")), Palette::blue(), nameLine);
    nameRow->addWidget(m_remoteChip);
    linesColumn->addWidget(nameLine);
    auto *infoLine = new QWidget(lines);
    auto *infoRow = new QHBoxLayout(infoLine);
    infoRow->setContentsMargins(0, 0, 0, 0);
    infoRow->setSpacing(8);
    infoRow->addWidget(pair(localized(QStringLiteral("service.portLabel")), &m_port, infoLine));
    m_uptimePair = pair(localized(QStringLiteral("service.uptimeLabel")), &m_uptime, infoLine);
    infoRow->addWidget(m_uptimePair);
    infoRow->addStretch(1);
    linesColumn->addWidget(infoLine);
    headerRow->addWidget(lines, 1);

    m_badge = new StatusBadge(*m_context.ticker, m_context.reduceMotion, header);
    headerRow->addWidget(m_badge);
    m_column->addWidget(header);
    m_portHolder = new PortHolderText(PageFonts::sized(this, 10), portHolderLines, portHolderCommandCharacters, this);
    connect(m_portHolder, &PortHolderText::changed, this, [this] {
        refreshReview();
        dressStart();
    });
    m_column->addWidget(m_portHolder);
    m_partRunning = new WrappedText(PageFonts::sized(this, 10), ToneLabel::secondary(), portHolderLines, this);
    m_partRunning->setObjectName(QStringLiteral("part-running"));
    m_partRunning->setVisible(false);
    m_column->addWidget(m_partRunning);
    m_fixState = new WrappedText(PageFonts::sized(this, 10), ToneLabel::secondary(), portHolderLines, this);
    m_fixState->setObjectName(QStringLiteral("fix-state"));
    m_fixState->setVisible(false);
    m_column->addWidget(m_fixState);

    auto *actions = new QWidget(this);
    auto *actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(6);
    m_column->addWidget(actions);
    m_start = addButton("play.fill", "service.start", Palette::green(), &DashboardActions::startService, Asked::start);
    m_start->setUnavailable({});
    m_stop = addButton("stop.fill", "service.stop", Palette::red(), &DashboardActions::stopService, Asked::stop);
    m_restart = addButton("arrow.clockwise", "service.restart", Palette::orange(), &DashboardActions::restartService,
                          Asked::restart);
    m_openLocal = addButton("globe", "service.openLocalhost", Palette::blue(), &DashboardActions::openInBrowser);
    m_openLan = addButton("network", "service.openLAN", Palette::teal(), nullptr);
    connect(m_openLan, &QAbstractButton::clicked, this, [this] {
        // Only the address this card shows, and only a web address.
        if (m_lanURL && m_context.actions->openURL && m_lanURL->startsWith(QLatin1String("http://")))
            m_context.actions->openURL(*m_lanURL);
    });
    for (ActionButton *button : {m_start, m_stop, m_restart, m_openLocal, m_openLan})
        actionRow->addWidget(button);
    actionRow->addStretch(1);
    m_health = new QWidget(actions);
    auto *healthRow = new QHBoxLayout(m_health);
    healthRow->setContentsMargins(0, 0, 0, 0);
    healthRow->setSpacing(3);
    m_healthDot = new HealthDot(m_health);
    healthRow->addWidget(m_healthDot);
    m_latency = new ToneLabel(PageFonts::mono(9), ToneLabel::tertiary(), m_health);
    healthRow->addWidget(m_latency);
    actionRow->addWidget(m_health);
}

ActionButton *ServiceCardView::addButton(const char *symbol, const char *key, const DynamicColor &color,
                                         std::function<void(const QUuid &)> DashboardActions::*member, Asked asked)
{
    auto *button = new ActionButton(QString::fromLatin1(symbol), localized(QString::fromLatin1(key)), color, {}, this);
    button->setProperty("labelKey", QString::fromLatin1(key));
    if (member) {
        connect(button, &QAbstractButton::clicked, this, [this, member, asked] {
            ask(asked);
            call(member);
        });
    }
    return button;
}

void ServiceCardView::ask(Asked asked)
{
    m_asked = asked;
    m_askedIn = m_status.runState;
}

void ServiceCardView::call(std::function<void(const QUuid &)> DashboardActions::*member) const
{
    const auto &action = m_context.actions->*member;
    if (action)
        action(m_status.config.id);
}

void ServiceCardView::setStatus(const ServiceStatus &status, const std::optional<QString> &lanURL)
{
    if (status == m_status && lanURL == m_lanURL)
        return;
    m_status = status;
    m_lanURL = lanURL;
    ++m_updates;
    applyStatus();
    tellNews(false);
}

void ServiceCardView::applyStatus()
{
    const ServiceConfig &config = m_status.config;
    m_emoji->setText(config.iconEmoji);
    m_name->setText(config.name);
    m_name->setToolTip(config.name);
    AccessibleText::setName(this, config.name);
    m_remoteChip->setVisible(config.type == ServiceType::remote);
    m_port->setText(QString::number(config.port));

    // Part of a failed or stopped service still runs: Stop and Restart end
    // it, and say so.
    const bool partRunning = m_status.partRunning();
    if (partRunning)
        m_partRunning->setText(localized(QStringLiteral("service.partStillRuns")));
    m_partRunning->setVisible(partRunning);
    showFixState();
    const ServiceRunState run = m_status.runState;
    const bool active = isRunningOrStarting(run) || partRunning;
    // A fix under way is ended by Stop, as a start is.
    const QList<std::pair<ActionButton *, bool>> shown{{m_start, !active},
                                                      {m_stop, active || m_status.fixUnderWay},
                                                      {m_restart, active},
                                                      {m_openLocal, run == ServiceRunState::running},
                                                      {m_openLan, run == ServiceRunState::running && m_lanURL.has_value()}};
    m_badge->setState(m_status.effectiveState());
    if (m_banner)
        m_banner->setFixUnderWay(m_status.fixUnderWay, m_status.fixName);
    {
        // What the holder means for Start is dressed with the buttons below.
        const QSignalBlocker dressedBelow(m_portHolder);
        m_portHolder->follow(m_status);
    }
    // Each button says what it acts on: "Start web", and the state it
    // leads to, which a screen reader speaks on the focused one as it changes.
    // What a control says is set before the focus moves to it: a reader
    // would say a control it just heard again for a description set after.
    // A button that hides now says the new state only once hidden: told on
    // the focused one about to go, it would be heard twice.
    QList<ActionButton *> going;
    for (const auto &[button, visible] : shown) {
        const QString label = localized(button->property("labelKey").toString());
        button->setToolTip(label);
        AccessibleText::setName(button, localized(QStringLiteral("service.actionFor"), {label, config.name}));
        if (!visible && button->isVisibleTo(this))
            going << button;
        else
            describe(button);
    }

    const bool healthShown = config.healthCheckEnabled && m_status.lastHealthCheckOK.has_value();
    m_health->setVisible(healthShown);
    if (healthShown) {
        static_cast<HealthDot *>(m_healthDot)->setOk(*m_status.lastHealthCheckOK);
        m_latency->setVisible(m_status.healthCheckLatencyMs.has_value());
        if (m_status.healthCheckLatencyMs)
            m_latency->setText(NumberTexts::milliseconds(*m_status.healthCheckLatencyMs));
        AccessibleText::setName(m_health, localized(*m_status.lastHealthCheckOK ? QStringLiteral("healthCheck.ok")
                                                                           : QStringLiteral("healthCheck.failed")));
    }
    refreshClock();

    showActions(shown);
    for (ActionButton *button : std::as_const(going))
        describe(button);
    // The user's request is answered once its run state has changed.
    if (run != m_askedIn)
        m_asked = Asked::nothing;
}

void ServiceCardView::describe(ActionButton *button)
{
    // That part of the service still runs is told with the card, once as
    // the keyboard passes: Stop and Restart say the state.
    if (button == m_start)
        dressStart();
    else if (button == m_stop && m_status.fixUnderWay)
        AccessibleText::setDescription(button, localizedSentences({localizedLabel(m_status.effectiveState()),
                                                                   m_fixState->text()}));
    else
        AccessibleText::setDescription(button, localizedLabel(m_status.effectiveState()));
}

void ServiceCardView::dressStart()
{
    // Why the last start failed is told on the card, once as the keyboard
    // passes: Start says the state.
    m_portHolder->dressStart(m_start, m_status, localizedLabel(m_status.effectiveState()));
}

void ServiceCardView::showActions(const QList<std::pair<ActionButton *, bool>> &shown)
{
    // A focused button that hides would hand the focus to the next control
    // of the window, another card or the header. The user's own Start hands
    // it to Stop, which shows in its place, and the user's own Stop to
    // Start; a change nobody asked for here (a process that came to the
    // port, a crash) leaves it on the card, which tells the new state, so
    // that a key meant for Start never stops what came. A Restart, which
    // passes through stopped on its way, leaves it on the card at once
    // rather than move it twice.
    const bool asked = m_asked != Asked::nothing && m_status.runState != m_askedIn;
    QWidget *heir = nullptr;
    for (const auto &[button, visible] : shown) {
        if (visible)
            button->setVisible(true);
        else if (!button->hasFocus())
            continue;
        else if (button == m_start)
            heir = asked ? static_cast<QWidget *>(m_stop) : this;
        else if (button == m_stop || button == m_restart)
            heir = asked && m_asked != Asked::restart ? static_cast<QWidget *>(m_start) : this;
        else
            heir = this;
    }
    if (heir && !heir->isVisibleTo(this))
        heir = this;
    if (heir)
        heir->setFocus(Qt::OtherFocusReason);
    for (const auto &[button, visible] : shown) {
        if (!visible)
            button->setVisible(false);
    }
}

QString ServiceCardView::uptimeText() const
{
    return m_uptimePair->isVisibleTo(this) ? m_uptime->text() : QString();
}

void ServiceCardView::refreshClock()
{
    const bool shown = m_status.runState == ServiceRunState::running && m_status.spawnedByUs;
    m_uptimePair->setVisible(shown);
    if (shown)
        m_uptime->setText(m_status.uptimeText());
    refreshReview();
}

void ServiceCardView::refreshReview()
{
    // What the card shows, read with the card: state, why a start failed or
    // the service ended (what is new, where the focus lands then: said once,
    // here), port, uptime, health.
    QStringList review{localizedLabel(m_status.effectiveState())};
    if (m_diagnosis)
        review << DiagnosticBanner::sentence(*m_diagnosis);
    // A holder of the port names it: the port is said once.
    if (!m_portHolder->isVisibleTo(this))
        review << localized(QStringLiteral("service.portLabel")) + QStringLiteral(": ") + m_port->text();
    // The uptime in whole minutes: the seconds the card shows would make a
    // reader say the whole card again every second.
    if (m_uptimePair->isVisibleTo(this))
        review << localized(QStringLiteral("service.uptimeLabel")) + QStringLiteral(": ") + m_status.uptimeMinutesText();
    if (m_health->isVisibleTo(this))
        review << m_health->accessibleName();
    if (m_portHolder->isVisibleTo(this))
        review << m_portHolder->spokenText();
    if (m_partRunning->isVisibleTo(this))
        review << m_partRunning->text();
    if (m_fixState->isVisibleTo(this))
        review << m_fixState->text();
    AccessibleText::setDescription(this, localizedSentences(review));
}

void ServiceCardView::showFixState()
{
    QString text;
    if (m_status.fixUnderWay)
        text = localized(QStringLiteral("serviceManager.applyingFix"), {m_status.fixName});
    else if (m_status.fixOutcome)
        text = *m_status.fixOutcome;
    if (!text.isEmpty())
        m_fixState->setText(text);
    m_fixState->setVisible(!text.isEmpty());
}

void ServiceCardView::tellOnTheCard(const QString &news)
{
    // On the card itself its description, set already, says it.
    const QWidget *focused = QApplication::focusWidget();
    if (!focused || focused == this || !isAncestorOf(focused))
        return;
    Announcement::tell(this, news);
}

void ServiceCardView::setDiagnosis(const std::optional<DiagnosticResult> &diagnosis)
{
    if (!placeBanner(diagnosis))
        return;
    refreshReview();
    dressStart();
    retireBanner();
    tellNews(true);
}

void ServiceCardView::follow(const ServiceStatus &status, const std::optional<QString> &lanURL,
                             const std::optional<DiagnosticResult> &diagnosis)
{
    // One telling of both: the descriptions are set once, with the state.
    const bool banner = placeBanner(diagnosis);
    if (status == m_status && lanURL == m_lanURL) {
        if (banner) {
            refreshReview();
            dressStart();
        }
        retireBanner();
        tellNews(banner);
        return;
    }
    m_status = status;
    m_lanURL = lanURL;
    ++m_updates;
    applyStatus();
    retireBanner();
    tellNews(banner);
}

void ServiceCardView::tellNews(bool newBanner)
{
    // A problem found while the service runs, as a crash is told.
    if (newBanner && m_diagnosis && m_status.runState == ServiceRunState::running)
        tellOnTheCard(DiagnosticBanner::sentence(*m_diagnosis));
    // How a fix ended, once.
    if (m_status.fixOutcome != m_toldFixOutcome) {
        m_toldFixOutcome = m_status.fixOutcome;
        if (m_status.fixOutcome)
            tellOnTheCard(*m_status.fixOutcome);
    }
}

bool ServiceCardView::placeBanner(const std::optional<DiagnosticResult> &diagnosis)
{
    if (diagnosis == m_diagnosis)
        return false;
    m_diagnosis = diagnosis;
    // A new or changed diagnosis is a new banner, folded.
    retireBanner();
    m_retiring = m_banner;
    m_banner = nullptr;
    if (m_diagnosis) {
        DiagnosticBanner::Actions actions;
        const QUuid id = m_status.config.id;
        actions.onDismiss = [this, id] {
            if (m_context.removeDiagnosis)
                m_context.removeDiagnosis(id);
        };
        actions.onApplyFix = [this](const QString &command) {
            if (m_context.actions->applyFix)
                m_context.actions->applyFix(command, m_status.config);
        };
        actions.onRetry = [this, id] {
            ask(Asked::start);
            // The diagnosis goes first, then the start, also when the start is refused.
            if (m_context.removeDiagnosis)
                m_context.removeDiagnosis(id);
            if (m_context.actions->startService)
                m_context.actions->startService(id);
        };
        actions.copyText = m_context.actions->copyText;
        m_banner = new DiagnosticBanner(*m_diagnosis, std::move(actions), this);
        m_banner->setFixUnderWay(m_status.fixUnderWay, m_status.fixName);
        m_column->addWidget(m_banner);
    }
    update();
    return true;
}

void ServiceCardView::retireBanner()
{
    if (!m_retiring)
        return;
    // A banner that goes with the focus (its Retry or Dismiss pressed, or
    // replaced by a newer one) hands it to the card, which tells what is
    // new, before it hides: the focus never drops into nothing, and the
    // keyboard goes on from the card.
    QWidget *focused = QApplication::focusWidget();
    if (focused && m_retiring->isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
    m_retiring->hide();
    // Its button's press may still be on the way out.
    m_retiring->deleteLater();
    m_retiring = nullptr;
}

QList<ActionButton *> ServiceCardView::visibleButtons() const
{
    QList<ActionButton *> shown;
    for (ActionButton *button : {m_start, m_stop, m_restart, m_openLocal, m_openLan}) {
        if (button->isVisibleTo(this))
            shown.append(button);
    }
    return shown;
}

std::pair<DynamicColor, int> ServiceCardView::border() const
{
    if (!m_diagnosis)
        return {Palette::mist(), 1};
    if (m_diagnosis->severity == DiagnosticSeverity::warning)
        return {Palette::amber().withAlpha(0.4), 1};
    return {Palette::red().withAlpha(0.7), 2};
}

QMenu *ServiceCardView::buildContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [&](const char *key, std::function<void()> action) {
        menu->addAction(menuText(localized(QString::fromLatin1(key))), this, std::move(action));
    };
    add("service.openTerminal", [this] { call(&DashboardActions::openInTerminal); });
    add("service.openEditor", [this] { call(&DashboardActions::openInEditor); });
    menu->addSeparator();
    add("service.copyURL", [this] { call(&DashboardActions::copyURL); });
    if (m_lanURL) {
        const QString url = *m_lanURL;
        add("service.copyLANURL", [this, url] {
            if (m_context.actions->copyText)
                m_context.actions->copyText(url);
        });
    }
    return menu;
}

void ServiceCardView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = buildContextMenu(this);
    const QPoint at = event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : mapToGlobal(QPoint(12, 12));
    menu->popup(at);
}

void ServiceCardView::focusInEvent(QFocusEvent *event)
{
    // The focus handed over from a control of the card that went keeps its
    // ring while the keyboard is in use in this window.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
                      || event->reason() == Qt::ShortcutFocusReason
                      || (event->reason() == Qt::OtherFocusReason && window()->testAttribute(Qt::WA_KeyboardFocusChange));
    setProperty("keyboardFocus", m_keyboardFocus);
    QAbstractButton::focusInEvent(event);
}

void ServiceCardView::keyPressEvent(QKeyEvent *event)
{
    m_keyboardFocus = true;
    setProperty("keyboardFocus", true);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A button of the card (stop, retry, …) ignores Return and hands it
        // up here: it presses that button, not the card behind it.
        auto *focused = qobject_cast<QAbstractButton *>(window()->focusWidget());
        if (focused && focused != this && isAncestorOf(focused)) {
            if (focused->isEnabled())
                focused->click();
            return;
        }
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

QSize ServiceCardView::sizeHint() const
{
    return layout()->sizeHint();
}

QSize ServiceCardView::minimumSizeHint() const
{
    return layout()->minimumSize();
}

void ServiceCardView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto [color, width] = border();
    const qreal inset = width / 2.0;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
    QColor fill = palette().color(QPalette::Base);
    if (isDown())
        fill = fill.darker(104);
    painter.fillPath(shape, fill);
    // The focus ring is for the keyboard; a click on a button inside gives the card focus too.
    const bool ring = hasFocus() && m_keyboardFocus;
    painter.setPen(QPen(ring ? SystemColors::accent(palette()) : color.resolve(this), ring ? 2 : width));
    painter.drawPath(shape);
}
