#include "popover/TrayPopoverHost.h"

#include "app/EffectiveAppearance.h"
#include "platform/Diagnostics.h"
#include "popover/FallbackWindow.h"
#include "popover/PopoverWindow.h"
#include "popover/StatusItem.h"
#include "state/DazivState.h"
#include "widgets/OneWindow.h"
#include "widgets/QuitKeys.h"

#include <QCursor>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int trayPollMs = 500;

} // namespace

TrayPopoverHost::TrayPopoverHost(DazivState &state, LanguageManager &languages, EffectiveAppearance &appearance,
                           ContentView::Actions actions, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_languages(languages)
    , m_appearance(appearance)
    , m_actions(std::move(actions))
{
    // A window that opens over the popover would lose to it (it stays on
    // top) and take its activation anyway: close the popover first.
    for (std::function<void()> *open : {&m_actions.openSettings, &m_actions.openProcessPicker}) {
        if (*open)
            *open = [this, f = *open] {
                closePopover();
                f();
            };
    }
}

TrayPopoverHost::~TrayPopoverHost()
{
    delete m_popover;
    delete m_window;
}

void TrayPopoverHost::setUp()
{
    m_popover = new PopoverWindow;
    // The header's More menu holds Quit as the tray's menu does: a screen
    // reader reaches no tray menu, as it is not the program's window.
    m_content = new ContentView(m_state, m_view, m_languages, m_actions,
                                [this] { return m_appearance.reduceMotion(); }, m_popover);
    m_popover->setContent(m_content);
    // The tray menu is out of the keyboard's reach; its Quit is not.
    QuitKeys::attach(m_popover, m_actions.quit);
    connect(&m_view, &PopoverViewState::expandedChanged, this, [this] {
        const bool expanded = m_view.isExpanded();
        m_popover->setExpanded(expanded);
        if (m_window)
            m_window->resize(expanded ? PopoverWindow::expandedWidth : PopoverWindow::collapsedWidth, m_window->height());
    });

    m_statusItem = new StatusItem(m_state.runs(), m_appearance, {[this] { togglePopover(); }, m_actions.quit}, this);
    m_statusItem->setUp();

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        Diagnostics::log(u"App", QStringLiteral("No system tray; showing the window instead"));
        showWindow();
        // Panels often come up after the programs of the session.
        m_trayWatch = new QTimer(this);
        m_trayWatch->setInterval(trayPollMs);
        connect(m_trayWatch, &QTimer::timeout, this, &TrayPopoverHost::checkForTray);
        m_trayWatch->start();
    }
}

void TrayPopoverHost::checkForTray()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_trayWatch->stop();
    Diagnostics::log(u"App", QStringLiteral("A system tray appeared; the window gives way to the icon"));
    // The icon was shown at set-up; the tray takes it in by itself.
    if (m_window) {
        m_window->deleteLater();
        m_window = nullptr;
    }
}

void TrayPopoverHost::showWindow()
{
    if (!m_window) {
        m_window = new FallbackWindow(m_actions.quit);
        QuitKeys::attach(m_window, m_actions.quit);
        // Like the popover: no button shows a focus ring until the keyboard moves.
        m_window->setFocusPolicy(Qt::ClickFocus);
        auto *layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new ContentView(m_state, m_view, m_languages, m_actions,
                                          [this] { return m_appearance.reduceMotion(); }, m_window));
        m_window->setMinimumSize(PopoverWindow::collapsedWidth, PopoverWindow::height);
        m_window->resize(m_view.isExpanded() ? PopoverWindow::expandedWidth : PopoverWindow::collapsedWidth,
                         PopoverWindow::height);
    }
    OneWindow::bringForward(m_window);
    m_window->setFocus(Qt::ActiveWindowFocusReason);
}

QRect TrayPopoverHost::anchor() const
{
    const QRect icon = m_statusItem ? m_statusItem->geometry() : QRect();
    if (icon.isValid() && !icon.isEmpty())
        return icon;
    // Trays that speak StatusNotifierItem keep the icon's place to themselves.
    return QRect(QCursor::pos(), QSize(1, 1));
}

void TrayPopoverHost::showPopover()
{
    if (m_window) {
        showWindow();
        return;
    }
    if (!m_popover)
        return;
    if (m_popover->isVisible()) {
        m_popover->raise();
        m_popover->activateWindow();
        return;
    }
    m_popover->showAt(anchor());
    Q_EMIT popoverShown();
}

void TrayPopoverHost::togglePopover()
{
    if (!m_popover)
        return;
    if (m_popover->isVisible()) {
        closePopover();
        return;
    }
    const qint64 sinceHidden = m_popover->msecsSinceHidden();
    if (sinceHidden >= 0 && sinceHidden < reopenGuardMs)
        return;
    m_popover->showAt(anchor());
    Q_EMIT popoverShown();
}

void TrayPopoverHost::closePopover()
{
    if (m_popover && m_popover->isVisible())
        m_popover->hide();
}
