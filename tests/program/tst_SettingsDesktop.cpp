#include "AtspiClient.h"
#include "DesktopProgram.h"
#include "ReaderSteps.h"
#include "common/HttpClient.h"
#include "common/TestMain.h"

#include <QTest>

using namespace ApiTest;

// The settings window on a real display, driven the way a screen reader's
// user drives it: opened from the popover's gear, its switches and port
// changed through AT-SPI, and the running API following at once.
class TestSettingsDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void developerApisPaneDrivesTheRunningApi();
};

void TestSettingsDesktop::initTestCase()
{
    const QString unavailable = DesktopProgram::unavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
}

namespace {

int statusOf(quint16 port, const QByteArray &target)
{
    return exchange(port, request("GET", target)).status;
}

} // namespace

void TestSettingsDesktop::developerApisPaneDrivesTheRunningApi()
{
    DesktopProgram run;
    const QString failed = run.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(run.openPopover());

    AtspiClient reader(run.session());
    QVERIFY(reader.isConnected());
    std::optional<AtspiClient::Node> app;
    QVERIFY((app = ReaderSteps::application(reader)));
    std::optional<AtspiClient::Node> node;
    QVERIFY((node = ReaderSteps::await(reader, *app, QStringLiteral("push button"), QStringLiteral("Settings"))));
    QCOMPARE(reader.doAction(*node, QStringLiteral("Press")), QString());
    // The window opens on General, as a window to the screen reader.
    QVERIFY((node = ReaderSteps::await(reader, *app, QStringLiteral("frame"), QStringLiteral("Settings"))));
    QVERIFY((node = ReaderSteps::await(reader, *app, QStringLiteral("radio button"), QStringLiteral("General"))));
    QVERIFY(reader.hasState(*node, AtspiClient::checked));

    QVERIFY((node = reader.find(*app, QStringLiteral("radio button"), QStringLiteral("Developer APIs"))).has_value());
    QCOMPARE(reader.doAction(*node, QStringLiteral("Toggle")), QString());
    // The chosen row has the focus, as a click would give it, not General.
    QVERIFY(holdsWithin([&] { return reader.hasState(*node, AtspiClient::focused); }));
    std::optional<AtspiClient::Node> manage;
    QVERIFY((manage = ReaderSteps::await(reader, *app, QStringLiteral("check box"), QStringLiteral("Management API"))));
    const std::optional<AtspiClient::Node> logs = reader.find(*app, QStringLiteral("check box"), QStringLiteral("Logs API"));
    QVERIFY(logs);
    QVERIFY(!reader.hasState(*manage, AtspiClient::checked));

    // On: the API answers at once on its default port, management included.
    QCOMPARE(reader.doAction(*manage, QStringLiteral("Toggle")), QString());
    QCOMPARE(reader.doAction(*logs, QStringLiteral("Toggle")), QString());
    QVERIFY(holdsWithin([&] { return statusOf(19877, "/v1/manage/services") == 200; }));
    // Management off, logs still on: the listener stays and refuses it.
    QCOMPARE(reader.doAction(*manage, QStringLiteral("Toggle")), QString());
    QVERIFY(holdsWithin([&] { return statusOf(19877, "/v1/manage/services") == 403; }));
    QCOMPARE(statusOf(19877, "/v1/health"), 200);
    QCOMPARE(reader.doAction(*manage, QStringLiteral("Toggle")), QString());
    QVERIFY(holdsWithin([&] { return statusOf(19877, "/v1/manage/services") == 200; }));

    // A new port through the field and Apply: the API moves there.
    std::optional<AtspiClient::Node> port;
    QVERIFY((port = reader.find(*app, QStringLiteral("text"), QStringLiteral("Port"))).has_value());
    QCOMPARE(reader.setText(*port, QStringLiteral("18477")), QString());
    std::optional<AtspiClient::Node> apply;
    QVERIFY(holdsWithin([&] {
        return (apply = reader.find(*app, QStringLiteral("push button"), QStringLiteral("Apply")))
            && !reader.actions(*apply).isEmpty();
    }));
    QCOMPARE(reader.doAction(*apply, QStringLiteral("Press")), QString());
    QVERIFY(holdsWithin([&] { return statusOf(18477, "/v1/health") == 200; }));
    QCOMPARE(statusOf(18477, "/v1/manage/services"), 200);
    QCOMPARE(statusOf(19877, "/v1/health"), 0); // nothing listens there now
}

ZORLA_TEST(TestSettingsDesktop)
#include "tst_SettingsDesktop.moc"
