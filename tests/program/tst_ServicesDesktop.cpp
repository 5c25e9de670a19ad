#include "AtspiClient.h"
#include "DesktopProgram.h"
#include "ReaderSteps.h"
#include "common/FreePort.h"
#include "common/HttpClient.h"
#include "common/TestMain.h"
#include "platform/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace ApiTest;

// The whole job the way a screen reader's user does it, through AT-SPI
// alone: a service defined through the Services pane's Add menu (its item
// found in the open menu), the editor's fields and Save, with every control
// of the editor named and every button pressable; started from its card in
// the popover, where it runs and answers; its port and PID read on its page;
// its logs filtered to errors by the level chip; and a remote quality
// setting switched and stored, beside menus named by their labels.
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
    QVERIFY((app = ReaderSteps::application(reader)));
    const QString button = QStringLiteral("push button");
    std::optional<AtspiClient::Node> node;
    QVERIFY((node = ReaderSteps::await(reader, *app, button, QStringLiteral("Settings"))));
    QCOMPARE(reader.doAction(*node, QStringLiteral("Press")), QString());
    QVERIFY((node = ReaderSteps::await(reader, *app, QStringLiteral("radio button"), QStringLiteral("Services"))));
    QCOMPARE(reader.doAction(*node, QStringLiteral("Toggle")), QString());

    // Add → Empty Service opens the editor: the open menu and its items are
    // in the tree.
    QVERIFY((node = ReaderSteps::await(reader, *app, QStringLiteral("button menu"), QStringLiteral("Add"))));
    QCOMPARE(reader.doAction(*node, QStringLiteral("Press")), QString());
    std::optional<AtspiClient::Node> item;
    QVERIFY(holdsWithin([&] {
        return (item = reader.find(*app, QStringLiteral("menu item"), QStringLiteral("Empty Service"))).has_value();
    }));
    QVERIFY(reader.find(*app, QStringLiteral("menu item"), QStringLiteral("Discover Projects")).has_value());
    QVERIFY(!reader.actions(*item).isEmpty());
    QCOMPARE(reader.doAction(*item, reader.actions(*item).constFirst()), QString());
    std::optional<AtspiClient::Node> name;
    QVERIFY((name = ReaderSteps::await(reader, *app, QStringLiteral("text"), QStringLiteral("Name"))));
    QCOMPARE(reader.setText(*name, QStringLiteral("Web")), QString());
    std::optional<AtspiClient::Node> command = reader.find(*app, QStringLiteral("text"), QStringLiteral("Command"));
    QVERIFY(command);
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    QCOMPARE(reader.setText(*command, QStringLiteral("python3 -m http.server %1 --bind 127.0.0.1").arg(port)), QString());
    std::optional<AtspiClient::Node> portField = reader.find(*app, QStringLiteral("text"), QStringLiteral("Port"));
    QVERIFY(portField);
    QCOMPARE(reader.setText(*portField, QString::number(port)), QString());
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
    QVERIFY(holdsWithin([&] { return !reader.find(*app, button, QStringLiteral("Save")).has_value(); }));
    QFile file(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/ZorlaDaziv/services.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonArray services = QJsonDocument::fromJson(file.readAll()).array();
    QCOMPARE(services.size(), 1);
    QCOMPARE(services.at(0).toObject().value("name").toString(), QStringLiteral("Web"));

    // The new service's card in the popover starts it, and it runs. From
    // here on the popover is searched alone: each look at the whole program
    // asks after every object of the settings window too, which on a busy
    // machine takes longer than a bound.
    QVERIFY(run.openPopover());
    std::optional<AtspiClient::Node> popover;
    QVERIFY(holdsWithin([&] { return (popover = reader.window(*app, QStringLiteral("Zorla Varuv"))).has_value(); }));
    std::optional<AtspiClient::Node> start;
    QVERIFY(holdsWithin([&] { return (start = reader.find(*popover, button, QStringLiteral("Start Web"))).has_value(); }));
    QCOMPARE(reader.doAction(*start, QStringLiteral("Press")), QString());
    QTRY_VERIFY_WITH_TIMEOUT(TestPorts::accepts(port, 2000), 60000);

    // Its page reads each fact with its label.
    std::optional<AtspiClient::Node> card;
    QVERIFY((card = reader.find(*popover, button, QStringLiteral("Web"))).has_value());
    QCOMPARE(reader.doAction(*card, QStringLiteral("Press")), QString());
    const QString portFact = QStringLiteral("Port: %1").arg(port);
    QVERIFY(holdsWithin([&] { return reader.find(*popover, QStringLiteral("label"), portFact).has_value(); }));
    std::optional<AtspiClient::Node> pid;
    QVERIFY(holdsWithin([&] {
        pid = reader.first(*popover, [&](const AtspiClient::Node &n) {
            const QString role = reader.role(n);
            if (role == QStringLiteral("label") && reader.name(n).startsWith(QStringLiteral("PID: ")))
                return AtspiClient::Look::take;
            // The rows of a list are never a fact.
            return role == QStringLiteral("list") ? AtspiClient::Look::pass : AtspiClient::Look::enter;
        });
        return pid.has_value();
    }));
    bool numeric = false;
    QVERIFY(reader.name(*pid).mid(5).toLongLong(&numeric) > 0 && numeric);

    // The logs, filtered to errors by the level chip.
    std::optional<AtspiClient::Node> logs;
    QVERIFY((logs = reader.find(*popover, button, QStringLiteral("Logs"))).has_value());
    QCOMPARE(reader.doAction(*logs, QStringLiteral("Press")), QString());
    std::optional<AtspiClient::Node> errors;
    // The level chips are one choice: radio buttons.
    QVERIFY(holdsWithin([&] { return (errors = reader.find(*popover, QStringLiteral("radio button"), QStringLiteral("ERROR"))).has_value(); }));
    QCOMPARE(reader.doAction(*errors, QStringLiteral("Toggle")), QString());
    QVERIFY(holdsWithin([&] { return reader.hasState(*errors, AtspiClient::checked); }));
    std::optional<AtspiClient::Node> all = reader.find(*popover, QStringLiteral("radio button"), QStringLiteral("All levels"));
    QVERIFY(all);
    QVERIFY(!reader.hasState(*all, AtspiClient::checked));

    // A remote quality switch, stored as it is toggled.
    QVERIFY((node = reader.find(*popover, button, QStringLiteral("Settings"))).has_value());
    QCOMPARE(reader.doAction(*node, QStringLiteral("Press")), QString());
    // The press clicks a moment later, and the click closes the popover: the
    // popover opened again below must not meet it still open.
    QVERIFY(holdsWithin([&] { return !reader.window(*app, QStringLiteral("Zorla Varuv")).has_value(); }));
    QVERIFY(holdsWithin([&] { return (node = reader.find(*app, QStringLiteral("radio button"), QStringLiteral("Remote"))).has_value(); }));
    QCOMPARE(reader.doAction(*node, QStringLiteral("Toggle")), QString());
    QVERIFY(holdsWithin([&] { return (node = reader.find(*app, QStringLiteral("radio button"), QStringLiteral("Performance"))).has_value(); }));
    QCOMPARE(reader.doAction(*node, QStringLiteral("Toggle")), QString());
    std::optional<AtspiClient::Node> clipboard;
    QVERIFY(holdsWithin([&] {
        return (clipboard = reader.find(*app, QStringLiteral("check box"), QStringLiteral("Share the clipboard"))).has_value();
    }));
    const bool wasOn = reader.hasState(*clipboard, AtspiClient::checked);
    QCOMPARE(reader.doAction(*clipboard, QStringLiteral("Toggle")), QString());
    const SettingsFile ini(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/ZorlaDaziv/settings.ini"));
    const QString stored = PreferenceText<bool>::write(!wasOn);
    QVERIFY(holdsWithin([&] { return ini.text(Preferences::vncClipboardEnabled) == stored; }));
    // Its menus are named by their labels: a menu's own name is its value,
    // and a screen reader reads the label the menu says it is labelled by.
    for (const QString &label : {QStringLiteral("Frame encoding"), QStringLiteral("Colour depth"), QStringLiteral("Keyboard"),
                                 QStringLiteral("Computer"), QStringLiteral("Target resolution")}) {
        const std::optional<AtspiClient::Node> text = reader.find(*app, QStringLiteral("label"), label);
        QVERIFY2(text, qPrintable(label));
        QStringList related;
        std::optional<AtspiClient::Node> menu;
        for (uint kind : {1u, 2u}) { // label for, labelled by
            for (const AtspiClient::Node &target : reader.relations(*text, kind)) {
                related << reader.role(target);
                if (related.constLast() == QLatin1String("combo box"))
                    menu = target;
            }
        }
        QVERIFY2(menu, qPrintable(label + QLatin1String(": ") + related.join(u',')));
        QVERIFY2(reader.relations(*menu, 2).contains(*text), qPrintable(label)); // labelled by
    }

    // The popover opens again where it was left, on the service's logs: its
    // back button returns to the services.
    QVERIFY(run.openPopover());
    QVERIFY(holdsWithin([&] { return (popover = reader.window(*app, QStringLiteral("Zorla Varuv"))).has_value(); }));
    std::optional<AtspiClient::Node> back;
    QVERIFY(holdsWithin([&] { return (back = reader.find(*popover, button, QStringLiteral("Services"))).has_value(); }));
    QCOMPARE(reader.doAction(*back, QStringLiteral("Press")), QString());
    std::optional<AtspiClient::Node> stop;
    QVERIFY(holdsWithin([&] { return (stop = reader.find(*popover, button, QStringLiteral("Stop Web"))).has_value(); }));
    QCOMPARE(reader.doAction(*stop, QStringLiteral("Press")), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!TestPorts::accepts(port, 2000), 60000);
}

ZORLA_TEST(TestServicesDesktop)
#include "tst_ServicesDesktop.moc"
