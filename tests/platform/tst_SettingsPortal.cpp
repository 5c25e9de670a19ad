/*
 * Runs DesktopSettingsPortal against FakeSettingsPortal on a private bus. It checks that the
 * portal reads color-scheme and enable-animations at start, follows their changes, maps
 * color-scheme numbers to its enum and ignores other settings. It also checks that both values
 * stay absent when no portal answers. Each test opens its own named client connection and
 * disconnects it only after the portal is destroyed.
 */
#include "common/FakeSettingsPortal.h"
#include "common/PrivateBus.h"
#include "common/TestMain.h"
#include "platform/DesktopSettingsPortal.h"

#include <QSignalSpy>
#include <QTest>

namespace {
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString interface = QStringLiteral("org.gnome.desktop.interface");
} // namespace

class TestSettingsPortal : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsAndFollowsThePortal();
    void noPortalLeavesValuesAbsent();
};

void TestSettingsPortal::readsAndFollowsThePortal()
{
    PrivateBus bus;
    QVERIFY(!bus.address().isEmpty());
    FakeSettingsPortal fake(bus.address());
    QVERIFY(fake.isRegistered());
    // Both values are set before start, so they can only reach the portal through its first read.
    fake.set(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(uint(1)), false);
    fake.set(interface, QStringLiteral("enable-animations"), false, false);

    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("portal-client"));
    {
        // Scoped so the portal is gone before its connection is disconnected.
        DesktopSettingsPortal portal(client);
        QSignalSpy schemeSpy(&portal, &DesktopSettingsPortal::colorSchemeChanged);
        QSignalSpy motionSpy(&portal, &DesktopSettingsPortal::animationsEnabledChanged);
        portal.start();
        // As these checks expect, the fake's 1 reads as preferDark and its 2 as preferLight.
        QTRY_COMPARE(portal.colorScheme(), std::optional(DesktopSettingsPortal::ColorScheme::preferDark));
        QTRY_COMPARE(portal.animationsEnabled(), std::optional(false));

        fake.set(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(uint(2)));
        QTRY_COMPARE(portal.colorScheme(), std::optional(DesktopSettingsPortal::ColorScheme::preferLight));
        fake.set(interface, QStringLiteral("enable-animations"), true);
        QTRY_COMPARE(portal.animationsEnabled(), std::optional(true));
        // A value outside the three known ones means no preference.
        fake.set(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(uint(7)));
        QTRY_COMPARE(portal.colorScheme(), std::optional(DesktopSettingsPortal::ColorScheme::noPreference));
        // Other settings change nothing here.
        const qsizetype before = schemeSpy.count();
        fake.set(interface, QStringLiteral("gtk-theme"), QStringLiteral("Adwaita-dark"));
        // Nothing is expected to arrive, so the test waits a fixed time for any stray signal.
        QTest::qWait(200);
        QCOMPARE(schemeSpy.count(), before);
        // Two changes of the animation flag: from absent to false after start, then from false to
        // true.
        QCOMPARE(motionSpy.count(), 2);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("portal-client"));
}

void TestSettingsPortal::noPortalLeavesValuesAbsent()
{
    PrivateBus bus;
    QVERIFY(!bus.address().isEmpty());
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("portal-less"));
    {
        DesktopSettingsPortal portal(client);
        portal.start();
        // No service answers on this bus; the wait gives the portal's requests time to fail
        // without setting anything.
        QTest::qWait(300);
        QVERIFY(!portal.colorScheme());
        QVERIFY(!portal.animationsEnabled());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("portal-less"));
}

ZORLA_TEST(TestSettingsPortal)
#include "tst_SettingsPortal.moc"
