/*
 * Tests the tray status item and the renderer of its icon. For each test, init builds a private
 * bus with a fake settings portal reporting animations on, an appearance manager, a portal client
 * on its own named connection, and the effective appearance over both; cleanup tears these down in
 * reverse. Tests load services in given run states into a DazivState, build a StatusItem over its
 * runs and that appearance, and call setUp. They then change run states and wait on the delivery
 * count, the pulse flags or the icon's pixels. The renderer tests draw icons directly and measure
 * them with inkOf.
 */
#include "ServiceFixtures.h"
#include "app/AppearanceManager.h"
#include "app/EffectiveAppearance.h"
#include "common/FakeSettingsPortal.h"
#include "common/PrivateBus.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "popover/StatusIconRenderer.h"
#include "popover/StatusItem.h"

#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTest>

using RS = ServiceRunState;

namespace {

// Counts the pixels of an image that are opaque, and those of them that are
// dark, in one corner or in the whole image.
struct Ink {
    // Counts only pixels with alpha of at least 128.
    int opaque = 0;
    // Opaque pixels whose lightness is below 128.
    int dark = 0;
    // The highest alpha over every pixel of the area, including the faint ones.
    int alphaMax = 0;
};

Ink inkOf(const QImage &image, const QRect &area)
{
    Ink ink;
    // QRect's bottom and right are inclusive, hence the <= bounds.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            ink.alphaMax = qMax(ink.alphaMax, c.alpha());
            if (c.alpha() < 128)
                continue;
            ++ink.opaque;
            ink.dark += c.lightness() < 128 ? 1 : 0;
        }
    }
    return ink;
}

} // namespace

class TestStatusItem : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void iconShowsState_data();
    void iconShowsState();
    void glyphFollowsAppearanceAndPulseDims();
    void iconReadsOnPanelsOfBothShades_data();
    void iconReadsOnPanelsOfBothShades();
    void burstGivesOneDeliveryWithFinalList();
    void pulseRunsWhileTransitioningAndOnlyOnce();
    void reducedMotionNeverPulses();
    void menuHoldsOnlyQuit();

private:
    // Recreated by init and released by cleanup, so each test gets a fresh bus and appearance.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<FakeSettingsPortal> m_fake;
    std::unique_ptr<AppearanceManager> m_manager;
    std::unique_ptr<DesktopSettingsPortal> m_portal;
    std::unique_ptr<EffectiveAppearance> m_appearance;
};

void TestStatusItem::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_bus = std::make_unique<PrivateBus>();
    // The fake portal and the client both connect through this address, so an empty one would
    // leave them with no bus.
    QVERIFY(!m_bus->address().isEmpty());
    m_fake = std::make_unique<FakeSettingsPortal>(m_bus->address());
    // Each test starts with animations on, so reduced motion is off unless a test turns it on.
    m_fake->set(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), true, false);
    m_manager = std::make_unique<AppearanceManager>();
    // The connection is named so that cleanup can drop it by that name once the portal that uses
    // it is gone.
    m_portal = std::make_unique<DesktopSettingsPortal>(QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("status-item")));
    m_appearance = std::make_unique<EffectiveAppearance>(*m_manager, *m_portal);
    m_portal->start();
    // Waits until the portal has read the setting, so the appearance is settled before any test
    // runs.
    QTRY_VERIFY(m_portal->animationsEnabled().has_value());
}

void TestStatusItem::cleanup()
{
    // The appearance refers to the manager and the portal, so it goes first; the portal goes
    // before its connection is dropped; the bus goes last, after the fake that serves on it.
    m_appearance.reset();
    m_portal.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("status-item"));
    m_manager.reset();
    m_fake.reset();
    m_bus.reset();
    m_env.reset();
}

void TestStatusItem::iconShowsState_data()
{
    QTest::addColumn<QList<ServiceRunState>>("states");
    QTest::addColumn<OverallState>("shown");
    // With no services the icon shows allRunning, not allStopped.
    QTest::newRow("no services") << QList<RS>{} << OverallState::allRunning;
    QTest::newRow("one up, one down") << QList<RS>{RS::running, RS::stopped} << OverallState::mixed;
    QTest::newRow("all down or failed") << QList<RS>{RS::stopped, RS::error} << OverallState::allStopped;
}

void TestStatusItem::iconShowsState()
{
    QFETCH(QList<ServiceRunState>, states);
    QFETCH(OverallState, shown);
    DazivState state;
    loadServicesInStates(state, states);
    StatusItem item(state.runs(), *m_appearance, {});
    item.setUp();
    // The item shows allStopped until its first delivery, whatever the services' states are.
    QCOMPARE(item.shownState(), OverallState::allStopped); // until the first delivery
    QTRY_COMPARE(item.deliveries(), 1);
    QCOMPARE(item.shownState(), shown);
    QVERIFY(!item.isPulsing());
    // The badge: only the mixed state marks the bottom-right corner.
    for (const int size : StatusIconRenderer::sizes()) {
        const QImage image = StatusIconRenderer::render(shown, false, 1.0, size);
        QCOMPARE(image.size(), QSize(size, size));
        const QImage plain = StatusIconRenderer::render(OverallState::allRunning, false, 1.0, size);
        // The bottom-right quarter square: for 24 px it spans x and y from 18 to 23. Only the
        // mixed state may differ there from the allRunning icon.
        const QRect corner(size * 3 / 4, size * 3 / 4, size / 4, size / 4);
        QCOMPARE(image.copy(corner) != plain.copy(corner), shown == OverallState::mixed);
    }
}

void TestStatusItem::glyphFollowsAppearanceAndPulseDims()
{
    const QImage light = StatusIconRenderer::render(OverallState::allRunning, false, 1.0, 24);
    const QImage dark = StatusIconRenderer::render(OverallState::allRunning, true, 1.0, 24);
    const Ink lightInk = inkOf(light, light.rect());
    const Ink darkInk = inkOf(dark, dark.rect());
    QVERIFY(lightInk.opaque > 30);
    // A dark glyph for a light appearance and a light one for a dark
    // appearance, each in a halo of the other shade.
    QVERIFY(lightInk.dark > darkInk.dark * 5 / 4);
    QVERIFY(darkInk.opaque - darkInk.dark > (lightInk.opaque - lightInk.dark) * 5 / 4);
    // At the dim opacity, the strongest alpha must land within 2 of 102, which is 40 percent of
    // 255.
    const Ink dim = inkOf(StatusIconRenderer::render(OverallState::allRunning, false, StatusItem::dimOpacity, 24), light.rect());
    QVERIFY(qAbs(dim.alphaMax - qRound(255 * 0.4)) <= 2);

    // The tray icon follows the effective appearance.
    DazivState state;
    StatusItem item(state.runs(), *m_appearance, {});
    item.setUp();
    // The cache key changes whenever the tray icon's QIcon is replaced.
    const qint64 before = item.trayIcon()->icon().cacheKey();
    // The switch must replace the icon at once, since the next line checks without waiting.
    m_manager->setMode(AppearanceMode::dark);
    QVERIFY(item.trayIcon()->icon().cacheKey() != before);
    const QImage shown = item.trayIcon()->icon().pixmap(24).toImage();
    // The tray icon must match the dark-appearance render in its count of dark pixels.
    QCOMPARE(inkOf(shown, shown.rect()).dark, darkInk.dark);
}

void TestStatusItem::iconReadsOnPanelsOfBothShades_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("panel");
    QTest::addColumn<int>("size");
    // 2 appearances, 3 panel shades and 3 sizes make 18 rows.
    for (const bool dark : {false, true}) {
        for (const QColor &panel : {QColor(0x20, 0x20, 0x20), QColor(0xf0, 0xf0, 0xf0), QColor(0x80, 0x80, 0x80)}) {
            for (const int size : {16, 22, 48}) {
                QTest::addRow("%s appearance, panel %s, %d px", dark ? "dark" : "light", qPrintable(panel.name()), size)
                    << dark << panel << size;
            }
        }
    }
}

// The panel's shade is the desktop's, not the program's: the icon stands out
// of a dark, a light and a mid grey panel alike.
void TestStatusItem::iconReadsOnPanelsOfBothShades()
{
    QFETCH(bool, dark);
    QFETCH(QColor, panel);
    QFETCH(int, size);
    for (const OverallState state : {OverallState::allRunning, OverallState::mixed}) {
        // The icon is composited onto an opaque panel colour, as the desktop would show it.
        QImage onPanel(size, size, QImage::Format_RGB32);
        onPanel.fill(panel);
        QPainter painter(&onPanel);
        painter.drawImage(0, 0, StatusIconRenderer::render(state, dark, 1.0, size));
        painter.end();
        int standingOut = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x)
                standingOut += qAbs(QColor(onPanel.pixel(x, y)).lightness() - panel.lightness()) > 60 ? 1 : 0;
        }
        // A fifth of the icon's area differs clearly from the panel.
        QVERIFY2(standingOut * 5 >= size * size, qPrintable(QString::number(standingOut)));
    }
}

void TestStatusItem::burstGivesOneDeliveryWithFinalList()
{
    DazivState state;
    const QList<QUuid> ids = loadServicesInStates(state, {RS::stopped});
    StatusItem item(state.runs(), *m_appearance, {});
    item.setUp();
    QTRY_COMPARE(item.deliveries(), 1);
    // Both changes fall within one debounce window, so only the final list should be delivered.
    state.runs().setRunState(ids.first(), RS::starting);
    state.runs().setRunState(ids.first(), RS::running);
    QTest::qWait(StatusItem::debounceMs * 3);
    // One delivery comes from setUp and one from the burst; the passing starting state never
    // reaches the item.
    QCOMPARE(item.deliveries(), 2);
    QVERIFY(!item.isPulsing());
    QCOMPARE(item.shownState(), OverallState::allRunning);
}

void TestStatusItem::pulseRunsWhileTransitioningAndOnlyOnce()
{
    DazivState state;
    const QList<QUuid> ids = loadServicesInStates(state, {RS::stopped, RS::running});
    StatusItem item(state.runs(), *m_appearance, {});
    item.setUp();
    // One service starting puts the item into its pulse.
    state.runs().setRunState(ids.first(), RS::starting);
    QTRY_VERIFY(item.isPulsing());
    QTRY_VERIFY(item.isDimFrame()); // the second frame comes after 0.8 s
    // Ten quick changes while it pulses: still one pulse, still running.
    for (int i = 0; i < 10; ++i)
        state.runs().setRunState(ids.last(), i % 2 ? RS::running : RS::stopping);
    QTest::qWait(StatusItem::debounceMs * 2);
    // The pulse continues, because the first service is still starting.
    QVERIFY(item.isPulsing());
    state.runs().setRunState(ids.first(), RS::running);
    state.runs().setRunState(ids.last(), RS::running);
    // Once all services run, the pulse ends and the icon returns to full opacity.
    QTRY_VERIFY(!item.isPulsing());
    QVERIFY(!item.isDimFrame()); // full opacity again
}

void TestStatusItem::reducedMotionNeverPulses()
{
    // This call sets animations off, which the appearance must then report as reduced motion.
    m_fake->set(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), false);
    QTRY_VERIFY(m_appearance->reduceMotion());
    DazivState state;
    const QList<QUuid> ids = loadServicesInStates(state, {RS::stopped});
    StatusItem item(state.runs(), *m_appearance, {});
    item.setUp();
    state.runs().setRunState(ids.first(), RS::starting);
    QTRY_COMPARE(item.deliveries(), 1);
    // This waits a full pulse interval plus 200 ms, long enough for a dim frame to have shown had
    // the item pulsed.
    QTest::qWait(StatusItem::pulseIntervalMs + 200);
    QVERIFY(!item.isPulsing());
    QVERIFY(!item.isDimFrame());
}

void TestStatusItem::menuHoldsOnlyQuit()
{
    DazivState state;
    int quits = 0;
    int toggles = 0;
    // The first callback is counted as a toggle and the second as a quit.
    StatusItem item(state.runs(), *m_appearance, {[&] { ++toggles; }, [&] { ++quits; }});
    item.setUp();
    // The tray icon must use the item's own menu as its context menu.
    QCOMPARE(item.trayIcon()->contextMenu(), item.menu());
    // The menu must hold exactly one action.
    QCOMPARE(item.menu()->actions().size(), 1);
    QCOMPARE(item.menu()->actions().first()->text(), QStringLiteral("Quit Zorla Varuv"));
    // No shortcut is shown: nothing could deliver it to a tray menu.
    QVERIFY(item.menu()->actions().first()->shortcut().isEmpty());
    item.menu()->actions().first()->trigger();
    QCOMPARE(quits, 1);
    // Only a left click toggles.
    for (const auto reason : {QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Context})
        Q_EMIT item.trayIcon()->activated(reason);
    QCOMPARE(toggles, 0);
    // Trigger is the single primary click, the only activation reason that runs the toggle.
    Q_EMIT item.trayIcon()->activated(QSystemTrayIcon::Trigger);
    QCOMPARE(toggles, 1);
}

ZORLA_TEST(TestStatusItem)
#include "tst_StatusItem.moc"
