#include "popover/StatusItem.h"

#include "app/EffectiveAppearance.h"
#include "popover/StatusIconRenderer.h"
#include "state/ServiceRuns.h"
#include "l10n/TextLookup.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

StatusItem::StatusItem(ServiceRuns &runs, EffectiveAppearance &appearance, Callbacks callbacks, QObject *parent)
    : QObject(parent)
    , m_runs(runs)
    , m_appearance(appearance)
    , m_callbacks(std::move(callbacks))
    , m_debounce(new QTimer(this))
    , m_pulse(new QTimer(this))
{
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(debounceMs);
    connect(m_debounce, &QTimer::timeout, this, &StatusItem::updateStatusIcon);
    m_pulse->setInterval(pulseIntervalMs);
    connect(m_pulse, &QTimer::timeout, this, [this] {
        m_dimFrame = !m_dimFrame;
        applyIcon();
    });
}

StatusItem::~StatusItem()
{
    delete m_menu; // a menu has no parent widget to take it
}

void StatusItem::setUp()
{
    m_menu = new QMenu;
    QAction *quit = m_menu->addAction(localized(QStringLiteral("app.quit")));
    connect(quit, &QAction::triggered, this, [this] {
        if (m_callbacks.quit)
            m_callbacks.quit();
    });

    m_tray = new QSystemTrayIcon(this);
    m_tray->setToolTip(QStringLiteral("Zorla Varuv"));
    // Set once: the tray shows it on a right click by itself.
    m_tray->setContextMenu(m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Double and middle clicks do nothing; the context menu opens by itself.
        if (reason == QSystemTrayIcon::Trigger && m_callbacks.toggle)
            m_callbacks.toggle();
    });
    connect(&m_appearance, &EffectiveAppearance::darkChanged, this, &StatusItem::applyIcon);
    connect(&m_appearance, &EffectiveAppearance::reduceMotionChanged, this, &StatusItem::refresh);
    applyIcon();
    m_tray->show();

    // Bursts of changes become one delivery, a debounce after the last one;
    // like a published list, the current one is delivered once at the start.
    connect(&m_runs, &ServiceRuns::servicesChanged, m_debounce, qOverload<>(&QTimer::start));
    m_debounce->start();
}

QRect StatusItem::geometry() const
{
    return m_tray ? m_tray->geometry() : QRect();
}

bool StatusItem::isPulsing() const
{
    return m_pulse->isActive();
}

void StatusItem::updateStatusIcon()
{
    ++m_deliveries;
    refresh();
}

void StatusItem::refresh()
{
    m_shownState = m_runs.overallState();
    bool transitioning = false;
    for (const ServiceStatus &service : m_runs.services()) {
        if (service.runState == ServiceRunState::starting || service.runState == ServiceRunState::stopping) {
            transitioning = true;
            break;
        }
    }
    if (transitioning)
        startPulse();
    else
        stopPulse();
    applyIcon();
}

void StatusItem::startPulse()
{
    if (m_appearance.reduceMotion()) {
        stopPulse();
        return;
    }
    // A pulse that runs keeps its rhythm; later deliveries do not restart it.
    if (!m_pulse->isActive())
        m_pulse->start();
}

void StatusItem::stopPulse()
{
    m_pulse->stop();
    m_dimFrame = false;
}

void StatusItem::applyIcon()
{
    if (!m_tray)
        return;
    m_tray->setIcon(StatusIconRenderer::icon(m_shownState, m_appearance.isDark(), m_dimFrame ? dimOpacity : 1.0));
}
