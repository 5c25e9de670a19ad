#include "AtspiClient.h"
#include "DesktopProgram.h"
#include "common/FreePort.h"
#include "common/HttpClient.h"
#include "common/TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace ApiTest;

// A service defined the way a screen reader's user defines one: the
// Services pane's Add menu, the editor's fields and Save through AT-SPI,
// with every control of the editor named and every button pressable; then
// started from its card in the popover, where it runs and answers.
class TestServicesDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void aServiceIsAddedThroughTheScreenReader();
};

void TestServicesDesktop::initTestCase()
{
    const QString unavailable = DesktopProgram::unavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
}

namespace {

// The program's visible windows.
int windowCount(DesktopProgram &run)
{
    return int(run.desktop()
                   .run(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                         QStringLiteral("zorla-varuv")})
                   .count('\n'));
}

// The menu that opens on top of `before` windows: its first item, by the keys.
void chooseFirstMenuItem(DesktopProgram &run, int before)
{
    QTRY_VERIFY_WITH_TIMEOUT(windowCount(run) > before, 30000);
    run.desktop().run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
}

} // namespace

void TestServicesDesktop::aServiceIsAddedThroughTheScreenReader()
{
    DesktopProgram run;
    // The template's working folder.
    QVERIFY(QDir().mkpath(qEnvironmentVariable("HOME") + QStringLiteral("/Projects")));
    const QString failed = run.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(run.openPopover());

    AtspiClient reader(run.session());
    QVERIFY(reader.isConnected());
    std::optional<AtspiClient::Node> app;
    QTRY_VERIFY_WITH_TIMEOUT((app = reader.application(QStringLiteral("Zorla Varuv"))).has_value(), 30000);
    const QString button = QStringLiteral("push button");
    std::optional<AtspiClient::Node> node;
    QTRY_VERIFY_WITH_TIMEOUT((node = reader.find(*app, button, QStringLiteral("Settings"))).has_value(), 30000);
    QCOMPARE(reader.doAction(*node, QStringLiteral("Press")), QString());
    QTRY_VERIFY_WITH_TIMEOUT((node = reader.find(*app, QStringLiteral("radio button"), QStringLiteral("Services"))).has_value(),
                             30000);
    QCOMPARE(reader.doAction(*node, QStringLiteral("Toggle")), QString());

    // Add → Empty Service opens the editor.
    QTRY_VERIFY_WITH_TIMEOUT((node = reader.find(*app, button, QStringLiteral("Add"))).has_value(), 30000);
    const int windows = windowCount(run);
    QCOMPARE(reader.doAction(*node, QStringLiteral("Press")), QString());
    // A menu is a popup, which the accessibility tree leaves out; a screen
    // reader follows its focus, and its user picks with the keys.
    chooseFirstMenuItem(run, windows);
    std::optional<AtspiClient::Node> name;
    QTRY_VERIFY_WITH_TIMEOUT((name = reader.find(*app, QStringLiteral("text"), QStringLiteral("Name"))).has_value(), 30000);
    QCOMPARE(reader.setText(*name, QStringLiteral("Web")), QString());
    std::optional<AtspiClient::Node> command = reader.find(*app, QStringLiteral("text"), QStringLiteral("Command"));
    QVERIFY(command);
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    QCOMPARE(reader.setText(*command, QStringLiteral("python3 -m http.server %1 --bind 127.0.0.1").arg(port)), QString());
    // Every control of the editor is named, and every button can be pressed.
    QStringList unnamed;
    reader.walk(*app, [&](const AtspiClient::Node &n) {
        const QString role = reader.role(n);
        if ((role == button || role == QStringLiteral("text") || role == QStringLiteral("check box")
             || role == QStringLiteral("toggle button"))
            && reader.name(n).isEmpty())
            unnamed << role;
        if (role == button && reader.actions(n).isEmpty())
            unnamed << QStringLiteral("no action: ") + reader.name(n);
    });
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    std::optional<AtspiClient::Node> save;
    QVERIFY((save = reader.find(*app, button, QStringLiteral("Save"))).has_value());
    QCOMPARE(reader.doAction(*save, QStringLiteral("Press")), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!reader.find(*app, button, QStringLiteral("Save")).has_value(), 30000);
    QFile file(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/ZorlaDaziv/services.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonArray services = QJsonDocument::fromJson(file.readAll()).array();
    QCOMPARE(services.size(), 1);
    QCOMPARE(services.at(0).toObject().value("name").toString(), QStringLiteral("Web"));

    // The new service's card in the popover starts it, and it runs.
    QVERIFY(run.openPopover());
    std::optional<AtspiClient::Node> start;
    QTRY_VERIFY_WITH_TIMEOUT((start = reader.find(*app, button, QStringLiteral("Start Web"))).has_value(), 60000);
    QCOMPARE(reader.doAction(*start, QStringLiteral("Press")), QString());
    QTRY_VERIFY_WITH_TIMEOUT(TestPorts::accepts(port, 2000), 60000);
    std::optional<AtspiClient::Node> stop;
    QTRY_VERIFY_WITH_TIMEOUT((stop = reader.find(*app, button, QStringLiteral("Stop Web"))).has_value(), 60000);
    QCOMPARE(reader.doAction(*stop, QStringLiteral("Press")), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!TestPorts::accepts(port, 2000), 60000);
}

ZORLA_TEST(TestServicesDesktop)
#include "tst_ServicesDesktop.moc"
