/*
 * Checks how AppearanceManager stores the appearance mode and follows changes to it. It also
 * checks how EffectiveAppearance combines that mode, the desktop settings portal's colour scheme
 * and the platform palette into a dark flag. Table tests cover reading the stored mode and the
 * pure resolveDark rule. The last test runs a fake settings portal on a private D-Bus and watches
 * EffectiveAppearance follow both the portal's changes and the manager's mode.
 */
#include "app/AppearanceManager.h"
#include "app/EffectiveAppearance.h"
#include "common/FakeSettingsPortal.h"
#include "common/PrivateBus.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/AppSettings.h"

#include <QSignalSpy>
#include <QTest>

using Scheme = DesktopSettingsPortal::ColorScheme;
// This declaration lets the optional scheme be used as a QTest data column.
Q_DECLARE_METATYPE(std::optional<DesktopSettingsPortal::ColorScheme>)

class TestAppearance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void storedMode_data();
    void storedMode();
    void modeIsStoredAndFollowed();
    void resolveDark_data();
    void resolveDark();
    void followsThePortal();
};

void TestAppearance::storedMode_data()
{
    QTest::addColumn<QString>("stored"); // "<absent>" for no value
    QTest::addColumn<AppearanceMode>("mode");
    // An absent value and an unrecognised one, here "Dark" with a capital letter, both read as
    // system; only the exact lower-case names map to a mode.
    QTest::newRow("absent") << "<absent>" << AppearanceMode::system;
    QTest::newRow("light") << "light" << AppearanceMode::light;
    QTest::newRow("dark") << "dark" << AppearanceMode::dark;
    QTest::newRow("unknown") << "Dark" << AppearanceMode::system;
}

void TestAppearance::storedMode()
{
    QFETCH(QString, stored);
    QFETCH(AppearanceMode, mode);
    TestEnvironment env;
    if (stored != QLatin1String("<absent>"))
        AppSettings::setValue(Preferences::appearanceMode, stored);
    QCOMPARE(AppearanceManager().mode(), mode);
}

void TestAppearance::modeIsStoredAndFollowed()
{
    TestEnvironment env;
    AppearanceManager manager;
    QSignalSpy spy(&manager, &AppearanceManager::modeChanged);
    // setMode writes the setting and emits modeChanged once.
    manager.setMode(AppearanceMode::dark);
    QCOMPARE(AppSettings::value(Preferences::appearanceMode), QStringLiteral("dark"));
    QCOMPARE(spy.count(), 1);
    // Written by someone else (the settings pane): followed through the change signal.
    AppSettings::setValue(Preferences::appearanceMode, QStringLiteral("light"));
    // The manager picks up the outside write and emits a second modeChanged.
    QCOMPARE(manager.mode(), AppearanceMode::light);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(AppearanceModes::displayName(AppearanceMode::system), QStringLiteral("System"));
}

void TestAppearance::resolveDark_data()
{
    QTest::addColumn<AppearanceMode>("mode");
    QTest::addColumn<std::optional<Scheme>>("scheme");
    QTest::addColumn<bool>("paletteDark");
    QTest::addColumn<bool>("dark");
    // An explicit light or dark mode overrides both the portal and the palette. Under system the
    // portal's preference decides; with no preference or no portal at all, the palette's value
    // comes through, as the last two rows show.
    QTest::newRow("dark mode wins") << AppearanceMode::dark << std::optional(Scheme::preferLight) << false << true;
    QTest::newRow("light mode wins") << AppearanceMode::light << std::optional(Scheme::preferDark) << true << false;
    QTest::newRow("system, portal dark") << AppearanceMode::system << std::optional(Scheme::preferDark) << false << true;
    QTest::newRow("system, portal light") << AppearanceMode::system << std::optional(Scheme::preferLight) << true << false;
    QTest::newRow("system, no preference") << AppearanceMode::system << std::optional(Scheme::noPreference) << true << true;
    QTest::newRow("system, no portal") << AppearanceMode::system << std::optional<Scheme>() << false << false;
}

void TestAppearance::resolveDark()
{
    QFETCH(AppearanceMode, mode);
    QFETCH(std::optional<Scheme>, scheme);
    QFETCH(bool, paletteDark);
    QFETCH(bool, dark);
    QCOMPARE(EffectiveAppearance::resolveDark(mode, scheme, paletteDark), dark);
}

void TestAppearance::followsThePortal()
{
    TestEnvironment env;
    PrivateBus bus;
    QVERIFY(!bus.address().isEmpty());
    FakeSettingsPortal fake(bus.address());
    QVERIFY(fake.isRegistered());
    const QString appearance = QStringLiteral("org.freedesktop.appearance");
    const QString interface = QStringLiteral("org.gnome.desktop.interface");
    // Values are set before the client connects, so the portal's first read already sees them.
    fake.set(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(uint(2)), false);
    fake.set(interface, QStringLiteral("enable-animations"), true, false);
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("appearance-client"));
    {
        AppearanceManager manager;
        DesktopSettingsPortal portal(client);
        // EffectiveAppearance listens to both the manager and the portal.
        EffectiveAppearance effective(manager, portal);
        QSignalSpy darkSpy(&effective, &EffectiveAppearance::darkChanged);
        portal.start();
        effective.setPlatformPaletteDark(true); // the portal's answer overrides it
        QTRY_VERIFY(portal.colorScheme().has_value());
        // The portal's initial scheme wins over the dark palette.
        QVERIFY(!effective.isDark());
        fake.set(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(uint(1)));
        // Changes on the fake portal arrive asynchronously over the bus, hence QTRY_VERIFY.
        QTRY_VERIFY(effective.isDark());
        fake.set(interface, QStringLiteral("enable-animations"), false);
        // Animations turned off in the portal show up as reduceMotion.
        QTRY_VERIFY(effective.reduceMotion());
        manager.setMode(AppearanceMode::light);
        // A mode change applies at once, without waiting for the bus.
        QVERIFY(!effective.isDark());
        // At least three darkChanged signals are expected over the palette, portal and mode steps
        // above.
        QVERIFY(darkSpy.count() >= 3);
    }
    // The connection is dropped only after the block ends, once the portal and the objects using
    // it have been destroyed.
    QDBusConnection::disconnectFromBus(QStringLiteral("appearance-client"));
}

ZORLA_TEST(TestAppearance)
#include "tst_Appearance.moc"
