#include "DesktopSession.h"
#include "common/ProgramUnderTest.h"
#include "common/FakeSettingsPortal.h"
#include "common/PrivateBus.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"

#include <QTest>

namespace {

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
class TestDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void trayPopoverAppearanceAndQuit();
};

void TestDesktop::trayPopoverAppearanceAndQuit()
{
    const QStringList missing = DesktopSession::missingTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("missing: ") + missing.join(u' ')));
    const QString network = ApiTest::enterPrivateNetwork();
    if (!network.isEmpty())
        QSKIP(qPrintable(network));

    TestEnvironment env;
    PrivateBus bus;
    QVERIFY(!bus.address().isEmpty());
    FakeSettingsPortal portal(bus.address());
    QVERIFY(portal.isRegistered());
    portal.set(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(uint(2)), false);
    portal.set(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), true, false);

    DesktopSession desktop;
    QVERIFY(!desktop.display().isEmpty());

    QProcess program;
    QProcessEnvironment programEnv = desktop.environment();
    programEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    program.setProcessEnvironment(programEnv);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(qEnvironmentVariable("ZORLA_BINARY"), {});
    QVERIFY(program.waitForStarted(10000));
    auto stopProgram = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    });

    // The icon: the program's small window, embedded in the panel.
    auto find = [&desktop](auto predicate) -> QPair<QString, QRect> {
        for (const auto &window : desktop.programWindows()) {
            if (predicate(window.second))
                return window;
        }
        return {};
    };
    auto isIcon = [](const QRect &r) { return r.width() <= 48 && r.height() <= 48 && r.width() >= 16; };
    auto isPopover = [](const QRect &r) { return r.size() == QSize(380, 580); };
    QPair<QString, QRect> icon;
    QTRY_VERIFY_WITH_TIMEOUT(!(icon = find(isIcon)).first.isEmpty(), 15000);
    QVERIFY2(icon.second.top() < 30 && icon.second.right() >= DesktopSession::width - 40,
             qPrintable(QStringLiteral("icon at %1,%2").arg(icon.second.x()).arg(icon.second.y())));
    QVERIFY(glyphOf(desktop.grab(icon.first)).dark > 20); // light appearance: dark glyph

    // A left click opens the popover below the icon, on screen.
    desktop.click(icon.second.center());
    QPair<QString, QRect> popover;
    QTRY_VERIFY_WITH_TIMEOUT(!(popover = find(isPopover)).first.isEmpty(), 10000);
    const QRect at = popover.second;
    QVERIFY2(at.top() > icon.second.bottom() && at.top() <= icon.second.bottom() + 10, qPrintable(QString::number(at.top())));
    QVERIFY(QRect(0, 0, DesktopSession::width, DesktopSession::height).contains(at));
    QVERIFY(at.right() >= icon.second.center().x() - 1 || at.right() == DesktopSession::width - 1);
    const QPoint pageSpot(at.width() / 2, at.height() / 2);
    QVERIFY(lightnessAt(desktop.grab(popover.first), pageSpot) > 200);

    // The desktop turns dark: the palette and the glyph follow.
    portal.set(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(uint(1)));
    QTRY_VERIFY_WITH_TIMEOUT(lightnessAt(desktop.grab(popover.first), pageSpot) < 80, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(glyphOf(desktop.grab(icon.first)).dark < 3, 10000);
    QVERIFY(glyphOf(desktop.grab(icon.first)).light > 20);
    portal.set(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(uint(2)));
    QTRY_VERIFY_WITH_TIMEOUT(lightnessAt(desktop.grab(popover.first), pageSpot) > 200, 10000);

    // A second click closes it.
    desktop.click(icon.second.center());
    QTRY_VERIFY_WITH_TIMEOUT(find(isPopover).first.isEmpty(), 10000);
    QTest::qWait(500);
    QVERIFY(find(isPopover).first.isEmpty()); // and it did not come back

    // The right click's menu holds Quit, which ends the program with 0.
    desktop.click(icon.second.center(), 3);
    QPair<QString, QRect> menu;
    auto isMenu = [&](const QRect &r) { return !isIcon(r) && !isPopover(r) && r.width() > 40; };
    QTRY_VERIFY_WITH_TIMEOUT(!(menu = find(isMenu)).first.isEmpty(), 10000);
    desktop.click(menu.second.center());
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

ZORLA_TEST(TestDesktop)
#include "tst_Desktop.moc"
