#include "AtspiClient.h"
#include "DesktopProgram.h"
#include "ReaderSteps.h"
#include "DesktopSession.h"
#include "common/FakeSettingsPortal.h"
#include "common/HttpClient.h"
#include "common/PrivateBus.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"

#include <QTest>

namespace {

// Bound of every wait on the program and its desktop, which a busy machine slows.
constexpr int waitMs = 60000;

const QString appearance = QStringLiteral("org.freedesktop.appearance");

struct Glyph {
    int dark = 0;  // pixels of a dark glyph
    int light = 0; // pixels of a light glyph
};

// The panel behind the icon is mid grey; count what stands out of it.
Glyph glyphOf(const QImage &image)
{
    Glyph glyph;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int l = QColor(image.pixel(x, y)).lightness();
            glyph.dark += l < 70 ? 1 : 0;
            glyph.light += l > 200 ? 1 : 0;
        }
    }
    return glyph;
}

int lightnessAt(const QImage &image, const QPoint &point)
{
    return image.isNull() ? -1 : QColor(image.pixel(point)).lightness();
}

} // namespace

// The program on a real X display with a tray: the icon is found and
// clicked, the popover opens under it at its size, follows the desktop's
// colour scheme, closes on a second click, and Quit ends the program with 0.
// A screen reader walks it over AT-SPI and presses its buttons there.
class TestDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void trayPopoverAppearanceAndQuit();
    void pagesArePressableThroughAccessibility();
    void iconReadsOnDarkAndLightPanels_data();
    void iconReadsOnDarkAndLightPanels();
    void windowGivesWayToALateTray();
};

void TestDesktop::initTestCase()
{
    const QString unavailable = DesktopProgram::unavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
}

void TestDesktop::trayPopoverAppearanceAndQuit()
{
    DesktopProgram run;
    const QString failed = run.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DesktopSession &desktop = run.desktop();

    // The icon: the program's small window, embedded in the panel.
    const QPair<QString, QRect> icon = run.trayIcon();
    QVERIFY(!icon.first.isEmpty());
    QVERIFY2(icon.second.top() < 30 && icon.second.right() >= DesktopSession::width - 40,
             qPrintable(QStringLiteral("icon at %1,%2").arg(icon.second.x()).arg(icon.second.y())));
    // Light appearance: a dark glyph, in a light halo, once the embedded
    // icon has painted.
    QTRY_VERIFY_WITH_TIMEOUT(glyphOf(desktop.grab(icon.first)).dark > 20, waitMs);
    QVERIFY(glyphOf(desktop.grab(icon.first)).dark > glyphOf(desktop.grab(icon.first)).light);

    // A left click opens the popover below the icon, on screen.
    desktop.click(icon.second.center());
    QPair<QString, QRect> popover;
    QTRY_VERIFY_WITH_TIMEOUT(!(popover = run.find(isPopover)).first.isEmpty(), waitMs);
    const QRect at = popover.second;
    QVERIFY2(at.top() > icon.second.bottom() && at.top() <= icon.second.bottom() + 10, qPrintable(QString::number(at.top())));
    QVERIFY(QRect(0, 0, DesktopSession::width, DesktopSession::height).contains(at));
    QVERIFY(at.right() >= icon.second.center().x() - 1 || at.right() == DesktopSession::width - 1);
    const QPoint pageSpot(at.width() / 2, at.height() / 2);
    QVERIFY(lightnessAt(desktop.grab(popover.first), pageSpot) > 200);

    // The desktop turns dark: the palette and the glyph follow.
    run.portal().set(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(uint(1)));
    QTRY_VERIFY_WITH_TIMEOUT(lightnessAt(desktop.grab(popover.first), pageSpot) < 80, waitMs);
    // A light glyph now, in its dark halo.
    QTRY_VERIFY_WITH_TIMEOUT(glyphOf(desktop.grab(icon.first)).light > glyphOf(desktop.grab(icon.first)).dark, waitMs);
    QVERIFY(glyphOf(desktop.grab(icon.first)).light > 20);
    run.portal().set(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(uint(2)));
    QTRY_VERIFY_WITH_TIMEOUT(lightnessAt(desktop.grab(popover.first), pageSpot) > 200, waitMs);

    // A second click closes it.
    desktop.click(icon.second.center());
    QTRY_VERIFY_WITH_TIMEOUT(run.find(isPopover).first.isEmpty(), waitMs);
    QTest::qWait(500);
    QVERIFY(run.find(isPopover).first.isEmpty()); // and it did not come back

    // The right click's menu holds Quit, which ends the program with 0.
    desktop.click(icon.second.center(), 3);
    QPair<QString, QRect> menu;
    auto isMenu = [&](const QRect &r) { return !isIcon(r) && !isPopover(r) && r.width() > 40; };
    QTRY_VERIFY_WITH_TIMEOUT(!(menu = run.find(isMenu)).first.isEmpty(), waitMs);
    desktop.click(menu.second.center());
    QProcess &program = run.program();
    QVERIFY(program.waitForFinished(waitMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// A screen reader opens each page from the footer, finds every button of the
// page named and pressable, and goes back with the page's own back button,
// all through AT-SPI actions.
void TestDesktop::pagesArePressableThroughAccessibility()
{
    DesktopProgram run;
    const QString failed = run.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(run.openPopover());
    const QPair<QString, QRect> popover = run.find(isPopover);

    AtspiClient reader(run.session());
    QVERIFY(reader.isConnected());
    std::optional<AtspiClient::Node> app;
    QVERIFY((app = ReaderSteps::application(reader)));
    const QString button = QStringLiteral("push button");
    // The popover is met as a window (a frame, in AT-SPI's words) with the program's name.
    QVERIFY(reader.find(*app, QStringLiteral("frame"), QStringLiteral("Zorla Varuv")));

    for (const QString &page : {QStringLiteral("Commands"), QStringLiteral("Logs"), QStringLiteral("Timeline")}) {
        std::optional<AtspiClient::Node> footer;
        QVERIFY((footer = ReaderSteps::await(reader, *app, button, page)));
        QCOMPARE(reader.doAction(*footer, QStringLiteral("Press")), QString());
        // The page shows its back button; then every button on it is named
        // and has an action.
        std::optional<AtspiClient::Node> back;
        QVERIFY((back = ReaderSteps::await(reader, *app, button, QStringLiteral("Services"))));
        // Every button and field has a name of its own and every button an action.
        QStringList names;
        reader.walk(*app, [&](const AtspiClient::Node &node) {
            const QString role = reader.role(node);
            const QString name = reader.name(node);
            if (role == QStringLiteral("text"))
                QVERIFY2(!name.isEmpty(), qPrintable(page + QStringLiteral(": a field without a name")));
            if (role != button && role != QStringLiteral("check box"))
                return;
            QVERIFY2(!name.isEmpty(), qPrintable(page + QStringLiteral(": a button without a name")));
            QVERIFY2(!names.contains(name), qPrintable(page + QStringLiteral(": two buttons named ") + name));
            names.append(name);
            QVERIFY2(!reader.actions(node).isEmpty(), qPrintable(page + QStringLiteral(": no action on ") + name));
        });
        QVERIFY(names.size() >= 3);
        if (page == QStringLiteral("Logs")) {
            // The chosen level chip says so: one choice, radio buttons.
            const auto all = reader.find(*app, QStringLiteral("radio button"), QStringLiteral("All levels"));
            QVERIFY(all);
            QVERIFY(reader.hasState(*all, AtspiClient::checked));
        }
        if (page == QStringLiteral("Logs")) {
            // The statistics widen the popover at the screen's edge; hidden
            // again, the popover goes back under the icon.
            std::optional<AtspiClient::Node> stats = reader.find(*app, button, QStringLiteral("Show Statistics"));
            QVERIFY(stats);
            QCOMPARE(reader.doAction(*stats, QStringLiteral("Press")), QString());
            auto isWide = [](const QRect &r) { return r.size() == QSize(720, 580); };
            QPair<QString, QRect> wide;
            QTRY_VERIFY_WITH_TIMEOUT(!(wide = run.find(isWide)).first.isEmpty(), waitMs);
            QCOMPARE(wide.second.right(), DesktopSession::width - 1);
            QVERIFY((stats = ReaderSteps::await(reader, *app, button, QStringLiteral("Hide Statistics"))));
            QCOMPARE(reader.doAction(*stats, QStringLiteral("Press")), QString());
            QTRY_COMPARE_WITH_TIMEOUT(run.find(isPopover).second, popover.second, waitMs);
        }
        QCOMPARE(reader.doAction(*back, QStringLiteral("Press")), QString());
        QVERIFY(holdsWithin([&] { return !reader.find(*app, button, QStringLiteral("Services")).has_value(); }));
    }
}

void TestDesktop::iconReadsOnDarkAndLightPanels_data()
{
    QTest::addColumn<QString>("tint");
    QTest::newRow("dark panel") << QStringLiteral("0x202020");
    QTest::newRow("light panel") << QStringLiteral("0xf0f0f0");
}

// The panel's shade is the desktop's: the icon stands out of it in both of
// the program's appearances.
void TestDesktop::iconReadsOnDarkAndLightPanels()
{
    QFETCH(QString, tint);
    DesktopProgram run(tint);
    const QString failed = run.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const int panel = QColor::fromRgb(tint.toUInt(nullptr, 16)).lightness();
    const QPair<QString, QRect> icon = run.trayIcon();
    QVERIFY(!icon.first.isEmpty());
    const int area = icon.second.width() * icon.second.height();
    // A fifth of the icon's place differs clearly from the panel.
    QTRY_VERIFY_WITH_TIMEOUT(standingOut(run.desktop().grab(icon.first), panel) * 5 >= area, waitMs);
    const QImage light = run.desktop().grab(icon.first);
    run.portal().set(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(uint(1)));
    QTRY_VERIFY_WITH_TIMEOUT(run.desktop().grab(icon.first) != light, waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(standingOut(run.desktop().grab(icon.first), panel) * 5 >= area, waitMs);
}

// Without a tray the program shows its window, a window to a screen reader
// too; a panel that comes later takes the icon, and the window goes.
void TestDesktop::windowGivesWayToALateTray()
{
    DesktopProgram run{QString()};
    const QString failed = run.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QTRY_VERIFY_WITH_TIMEOUT(!run.find(isPopover).first.isEmpty(), waitMs);
    QVERIFY(run.find(isIcon).first.isEmpty());
    // A screen reader meets it as a window (a frame) with its title.
    AtspiClient reader(run.session());
    QVERIFY(reader.isConnected());
    std::optional<AtspiClient::Node> app;
    QVERIFY((app = ReaderSteps::application(reader)));
    QVERIFY(holdsWithin([&] { return reader.find(*app, QStringLiteral("frame"), QStringLiteral("Zorla Varuv")).has_value(); }));
    run.startTray(QStringLiteral("0x808080"));
    // The panel may show the icon a moment before it has taken it in.
    QVERIFY(!run.trayIcon().first.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(run.find(isPopover).first.isEmpty(), waitMs);
}

ZORLA_TEST(TestDesktop)
#include "tst_Desktop.moc"
