#include "app/AppearanceManager.h"
#include "app/EffectiveAppearance.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/LanguageManager.h"
#include "popover/PopoverWindow.h"
#include "popover/TrayPopoverHost.h"
#include "state/DazivState.h"
#include "widgets/SymbolButton.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>

// Offscreen has no tray, which is what the window fallback needs; the popover
// itself is driven through the host as the tray's clicks would.
class TestTrayPopoverHost : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void toggleOpensAndClosesAtItsSize();
    void closingClickDoesNotReopen();
    void escapeAndLostActivationClose();
    void widensOnScreen();
    void windowsCloseThePopoverFirst();
    void popoverMenuHoldsQuit();
    void noTrayShowsTheWindowWithQuit();

private:
    std::unique_ptr<TrayPopoverHost> makeHost(ContentView::Actions actions = {});

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<DazivState> m_state;
    std::unique_ptr<LanguageManager> m_languages;
    std::unique_ptr<AppearanceManager> m_manager;
    std::unique_ptr<DesktopSettingsPortal> m_portal;
    std::unique_ptr<EffectiveAppearance> m_appearance;
};

void TestTrayPopoverHost::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_state = std::make_unique<DazivState>();
    m_languages = std::make_unique<LanguageManager>();
    m_manager = std::make_unique<AppearanceManager>();
    m_portal = std::make_unique<DesktopSettingsPortal>(QDBusConnection(QString())); // no bus: defaults
    m_appearance = std::make_unique<EffectiveAppearance>(*m_manager, *m_portal);
}

void TestTrayPopoverHost::cleanup()
{
    m_appearance.reset();
    m_portal.reset();
    m_manager.reset();
    m_languages.reset();
    m_state.reset();
    m_env.reset();
}

std::unique_ptr<TrayPopoverHost> TestTrayPopoverHost::makeHost(ContentView::Actions actions)
{
    auto host = std::make_unique<TrayPopoverHost>(*m_state, *m_languages, *m_appearance, std::move(actions));
    host->setUp();
    return host;
}

void TestTrayPopoverHost::toggleOpensAndClosesAtItsSize()
{
    auto host = makeHost();
    PopoverWindow *popover = host->popover();
    QVERIFY(popover->windowFlags().testFlag(Qt::Tool));
    QVERIFY(popover->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(popover->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    host->togglePopover();
    QVERIFY(popover->isVisible());
    QCOMPARE(popover->size(), QSize(380, 580));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(screen.contains(popover->geometry()));
    host->togglePopover();
    QVERIFY(!popover->isVisible());
}

void TestTrayPopoverHost::closingClickDoesNotReopen()
{
    auto host = makeHost();
    host->togglePopover();
    // The click on the icon first takes activation away (closing it), then
    // arrives as a click: that click must not open it again.
    host->popover()->hide();
    host->togglePopover();
    QVERIFY(!host->popover()->isVisible());
    QTest::qWait(TrayPopoverHost::reopenGuardMs + 50);
    host->togglePopover();
    QVERIFY(host->popover()->isVisible());
}

void TestTrayPopoverHost::escapeAndLostActivationClose()
{
    auto host = makeHost();
    PopoverWindow *popover = host->popover();
    host->togglePopover();
    QTest::keyClick(popover, Qt::Key_Escape);
    QVERIFY(!popover->isVisible());

    QTest::qWait(TrayPopoverHost::reopenGuardMs + 50);
    host->togglePopover();
    QVERIFY(QTest::qWaitForWindowActive(popover));
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(!popover->isVisible());
}

void TestTrayPopoverHost::widensOnScreen()
{
    auto host = makeHost();
    host->togglePopover();
    PopoverWindow *popover = host->popover();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Opened from an icon in the top right corner.
    popover->showAt(QRect(screen.right() - 23, screen.top(), 24, 24));
    const QRect underTheIcon = popover->geometry();
    QCOMPARE(underTheIcon.right(), screen.right());
    host->viewState().setExpanded(true);
    QCOMPARE(popover->size(), QSize(720, 580));
    QVERIFY(screen.contains(popover->geometry()));
    QCOMPARE(popover->geometry().right(), screen.right());
    // Narrowed again, it goes back under the icon.
    host->viewState().setExpanded(false);
    QCOMPARE(popover->geometry(), underTheIcon);
}

void TestTrayPopoverHost::windowsCloseThePopoverFirst()
{
    bool popoverWasOpen = true;
    ContentView::Actions actions;
    std::unique_ptr<TrayPopoverHost> host;
    actions.openSettings = [&] { popoverWasOpen = host->popover()->isVisible(); };
    host = makeHost(actions);
    host->togglePopover();
    auto *settings = host->popoverContent()->findChild<SymbolButton *>(QStringLiteral("settings-button"));
    QVERIFY(settings);
    settings->click();
    QVERIFY(!popoverWasOpen);
}

void TestTrayPopoverHost::popoverMenuHoldsQuit()
{
    int quits = 0;
    ContentView::Actions actions;
    actions.quit = [&quits] { ++quits; };
    std::unique_ptr<TrayPopoverHost> host = makeHost(actions);
    // With the tray too: a screen reader cannot reach the tray's menu.
    auto *menuButton = host->popoverContent()->findChild<SymbolButton *>(QStringLiteral("window-menu"));
    QVERIFY(menuButton);
    QCOMPARE(menuButton->menu()->actions().first()->text(), QStringLiteral("Quit Zorla Varuv"));
    // The item's trigger returns before the quit runs (its question waits
    // in a modal loop), and the quit comes right after.
    menuButton->menu()->actions().first()->trigger();
    QCOMPARE(quits, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCOMPARE(quits, 1);
}

void TestTrayPopoverHost::noTrayShowsTheWindowWithQuit()
{
    int quits = 0;
    ContentView::Actions actions;
    actions.quit = [&quits] { ++quits; };
    TrayPopoverHost host(*m_state, *m_languages, *m_appearance, actions);
    host.setUp();
    // No tray: the window shows at once, not after a wait.
    QVERIFY(host.window() && host.window()->isVisible());
    QWidget *window = host.window();
    QVERIFY(!window->windowFlags().testFlag(Qt::FramelessWindowHint));
    auto *menuButton = window->findChild<SymbolButton *>(QStringLiteral("window-menu"));
    QVERIFY(menuButton);
    QCOMPARE(menuButton->menu()->actions().first()->text(), QStringLiteral("Quit Zorla Varuv"));
    menuButton->menu()->actions().first()->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCOMPARE(quits, 1);
    // Closing it is quitting: it asks what Quit asks, and stays while the
    // answer is no.
    QVERIFY(!window->close());
    QCOMPARE(quits, 2);
    QVERIFY(window->isVisible());
    // A second launch brings it forward, not the popover.
    host.showPopover();
    QVERIFY(window->isVisible());
    QVERIFY(!host.popover()->isVisible());
}

ZORLA_TEST(TestTrayPopoverHost)
#include "tst_TrayPopoverHost.moc"
