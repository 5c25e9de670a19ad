#include "AtspiClient.h"
#include "AtspiEvents.h"
#include "DesktopProgram.h"
#include "common/FreePort.h"
#include "common/TestMain.h"
#include "platform/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QTest>

// The program on a real display, driven by the keyboard and the wheel
// through the X server, and heard through the screen reader's bus: where
// the focus goes (focus events), what is said (description changes), what
// is stored.
class TestKeyboardDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void startKeepsTheFocusAndQuitKeysAsk();
    void settingsByKeyboardAndWheel();
};

void TestKeyboardDesktop::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("python3 is not installed");
    const QString unavailable = DesktopProgram::unavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
}

namespace {

using Node = AtspiClient::Node;
const QString button = QStringLiteral("push button");
const QString radio = QStringLiteral("radio button");

// Processes whose command line holds `marker`.
int processesWith(const QByteArray &marker)
{
    int count = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        entry.toLongLong(&number);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (number && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().replace('\0', ' ').contains(marker))
            ++count;
    }
    return count;
}

// The role and name of what the last focus event went to: "push button:Stop web".
QString focusedOne(const AtspiClient &reader, const AtspiEvents &events)
{
    const Node node = events.focused();
    return node.path.isEmpty() ? QString() : reader.role(node) + QLatin1Char(':') + reader.name(node);
}

// The first showing object with this name under `root`, whatever its role.
std::optional<Node> named(const AtspiClient &reader, const Node &root, const QString &name)
{
    return reader.first(root, [&](const Node &node) {
        return reader.name(node) == name ? AtspiClient::Look::take : AtspiClient::Look::enter;
    });
}

// The control a label of this text names (a menu is named by its value,
// and found through its label as a screen reader finds its name).
std::optional<Node> labelled(const AtspiClient &reader, const Node &root, const QString &label)
{
    std::optional<Node> found;
    holdsWithin([&] {
        const std::optional<Node> text = reader.find(root, QStringLiteral("label"), label);
        if (!text)
            return false;
        for (uint kind : {1u, 2u}) { // label for, labelled by
            for (const Node &target : reader.relations(*text, kind)) {
                if (!(target == *text))
                    found = target;
            }
        }
        return found.has_value();
    });
    return found;
}

// Finds an object of this role and name under `root`, waiting for it.
std::optional<Node> await(const AtspiClient &reader, const Node &root, const QString &role, const QString &name)
{
    std::optional<Node> node;
    holdsWithin([&] { return (node = reader.find(root, role, name)).has_value(); });
    return node;
}

} // namespace

// Space on a card's Start starts the service and leaves the focus on the
// card's Stop, which says the new state; Ctrl+Q in the popover asks the
// quit question, and Cancel keeps the program while Stop Services and Quit
// ends both. Between the two, the logs page's source is chosen through the
// screen reader's menu actions.
void TestKeyboardDesktop::startKeepsTheFocusAndQuitKeysAsk()
{
    DesktopProgram run;
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    const QString command = QStringLiteral("exec python3 -m http.server %1 --bind 127.0.0.1").arg(port);
    QVERIFY(run.writeServices({webServiceRecord(command, port)}));
    const QByteArray marker = QStringLiteral("http.server %1").arg(port).toUtf8();
    const QString failed = run.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(run.openPopover());

    AtspiClient reader(run.session());
    QVERIFY(reader.isConnected());
    std::optional<Node> app;
    QVERIFY(holdsWithin([&] { return (app = reader.application(QStringLiteral("Zorla Varuv"))).has_value(); }));
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused"),
                                QStringLiteral("object:property-change:accessible-description")});

    std::optional<Node> start = await(reader, *app, button, QStringLiteral("Start web"));
    QVERIFY(start);
    QVERIFY(holdsWithin([&] { return reader.grabFocus(*start) && reader.hasState(*start, AtspiClient::focused); }));
    events.clear();
    run.desktop().key(QStringLiteral("space"));
    QVERIFY(holdsWithin([&] { return processesWith(marker) == 1; }));
    // The focus is on the card's Stop, and it says the state as it changes.
    std::optional<Node> stop;
    QVERIFY(holdsWithin([&] {
        stop = reader.find(*app, button, QStringLiteral("Stop web"));
        return stop && reader.hasState(*stop, AtspiClient::focused) && reader.description(*stop) == QLatin1String("Running");
    }));
    QCOMPARE(focusedOne(reader, events), QStringLiteral("push button:Stop web"));
    QVERIFY(events.count(QStringLiteral("PropertyChange"), QStringLiteral("accessible-description"), *stop) > 0);

    // The card reads what it shows, and its page is read by its title.
    std::optional<Node> card = await(reader, *app, button, QStringLiteral("web"));
    QVERIFY(card);
    QVERIFY(holdsWithin([&] {
        const QString review = reader.description(*card);
        return review.startsWith(QStringLiteral("Running, Port: %1, Uptime: ").arg(port));
    }));
    QCOMPARE(reader.doAction(*card, QStringLiteral("Press")), QString());
    std::optional<Node> back = await(reader, *app, button, QStringLiteral("Services"));
    QVERIFY(back);
    QCOMPARE(reader.description(*back), QStringLiteral("web"));
    QVERIFY(named(reader, *app, QStringLiteral("web")).has_value());
    QCOMPARE(reader.doAction(*back, QStringLiteral("Press")), QString());
    QVERIFY(await(reader, *app, button, QStringLiteral("web")));

    // Ctrl+Q asks; Cancel keeps the program and the service.
    run.desktop().key(QStringLiteral("ctrl+q"));
    std::optional<Node> cancel = await(reader, *app, button, QStringLiteral("Cancel"));
    QVERIFY(cancel);
    QVERIFY(await(reader, *app, button, QStringLiteral("Stop Services and Quit")));
    QCOMPARE(reader.doAction(*cancel, QStringLiteral("Press")), QString());
    QVERIFY(holdsWithin([&] { return !reader.find(*app, button, QStringLiteral("Cancel")); }));
    QCOMPARE(run.program().state(), QProcess::Running);
    QCOMPARE(processesWith(marker), 1);

    // The logs page's source menu opens by its show-menu action; an item
    // pressed through its action chooses the source and closes the menu.
    QVERIFY(run.openPopover());
    std::optional<Node> logs = await(reader, *app, button, QStringLiteral("Logs"));
    QVERIFY(logs);
    QCOMPARE(reader.doAction(*logs, QStringLiteral("Press")), QString());
    std::optional<Node> source;
    QVERIFY(holdsWithin([&] { return (source = named(reader, *app, QStringLiteral("Log source: All"))).has_value(); }));
    // A menu button, though it got its menu after it was first asked about.
    QCOMPARE(reader.role(*source), QStringLiteral("button menu"));
    QCOMPARE(reader.doAction(*source, QStringLiteral("ShowMenu")), QString());
    std::optional<Node> item = await(reader, *app, QStringLiteral("menu item"), QStringLiteral("web"));
    QVERIFY(item);
    QVERIFY(!reader.actions(*item).isEmpty());
    QCOMPARE(reader.doAction(*item, reader.actions(*item).constFirst()), QString());
    QVERIFY(holdsWithin([&] { return named(reader, *app, QStringLiteral("Log source: web")).has_value(); }));
    QVERIFY(holdsWithin([&] { return !reader.find(*app, QStringLiteral("menu item"), QStringLiteral("web")); }));

    // Ctrl+Q from the logs page: this time the services stop and the program ends.
    run.desktop().key(QStringLiteral("ctrl+q"));
    std::optional<Node> quit = await(reader, *app, button, QStringLiteral("Stop Services and Quit"));
    QVERIFY(quit);
    QCOMPARE(reader.doAction(*quit, QStringLiteral("Press")), QString());
    QVERIFY(run.program().waitForFinished(60000));
    QCOMPARE(run.program().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.program().exitCode(), 0);
    QVERIFY(holdsWithin([&] { return processesWith(marker) == 0; }));
}

// The settings window by keys and the wheel: the wheel over an unfocused
// menu changes nothing and takes no focus; Tab enters a choice on its
// chosen item; a Save gives the focus to the saved row; the language menu
// applies on Return only, and keeps the focus.
void TestKeyboardDesktop::settingsByKeyboardAndWheel()
{
    DesktopProgram run;
    const QString failed = run.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(run.openPopover());
    const SettingsFile ini(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/ZorlaDaziv/settings.ini"));

    AtspiClient reader(run.session());
    QVERIFY(reader.isConnected());
    std::optional<Node> app;
    QVERIFY(holdsWithin([&] { return (app = reader.application(QStringLiteral("Zorla Varuv"))).has_value(); }));
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused")});
    std::optional<Node> node = await(reader, *app, button, QStringLiteral("Settings"));
    QVERIFY(node);
    QCOMPARE(reader.doAction(*node, QStringLiteral("Press")), QString());
    std::optional<Node> window;
    QVERIFY(holdsWithin([&] { return (window = reader.window(*app, QStringLiteral("Settings"))).has_value(); }));

    // Tab from the folder button enters the interval on its chosen 30s.
    std::optional<Node> folder = await(reader, *window, button, QStringLiteral("Choose Folder…"));
    QVERIFY(folder);
    QVERIFY(holdsWithin([&] { return reader.grabFocus(*folder) && reader.hasState(*folder, AtspiClient::focused); }));
    run.desktop().key(QStringLiteral("Tab"));
    QVERIFY(holdsWithin([&] { return focusedOne(reader, events) == QLatin1String("radio button:30s"); }));

    // Three notches over the language menu: no language stored, no focus taken.
    std::optional<Node> language = labelled(reader, *window, QStringLiteral("Language"));
    QVERIFY(language);
    QCOMPARE(reader.role(*language), QStringLiteral("combo box"));
    const QString shown = reader.name(*language); // the value, on this desktop
    const QRect box = reader.extents(*language);
    QVERIFY(!box.isEmpty());
    events.clear();
    run.desktop().wheel(box.center(), 5, 3);
    QTest::qWait(1500);
    QCOMPARE(reader.name(*language), shown);
    QCOMPARE(ini.text(Preferences::appLanguage), std::nullopt);
    QCOMPARE(events.focused(), Node());
    QVERIFY(!reader.hasState(*language, AtspiClient::focused));

    // Profiles: a new profile saved by Return in its name field gives the
    // focus to its row's Edit.
    std::optional<Node> tab = await(reader, *window, radio, QStringLiteral("Profiles"));
    QVERIFY(tab);
    QCOMPARE(reader.doAction(*tab, QStringLiteral("Toggle")), QString());
    std::optional<Node> add = await(reader, *window, button, QStringLiteral("Add"));
    QVERIFY(add);
    QCOMPARE(reader.doAction(*add, QStringLiteral("Press")), QString());
    std::optional<Node> name = await(reader, *window, QStringLiteral("text"), QStringLiteral("Name"));
    QVERIFY(name);
    QCOMPARE(reader.setText(*name, QStringLiteral("Staging")), QString());
    QVERIFY(holdsWithin([&] { return reader.hasState(*name, AtspiClient::focused) || reader.grabFocus(*name); }));
    run.desktop().key(QStringLiteral("Return"));
    QVERIFY(holdsWithin([&] { return focusedOne(reader, events) == QLatin1String("push button:Edit Staging"); }));

    // Stream Rules: Save of an edited rule gives the focus to its row's Edit.
    tab = await(reader, *window, radio, QStringLiteral("Stream Rules"));
    QVERIFY(tab);
    QCOMPARE(reader.doAction(*tab, QStringLiteral("Toggle")), QString());
    std::optional<Node> edit = await(reader, *window, button, QStringLiteral("Edit Port in use"));
    QVERIFY(edit);
    QCOMPARE(reader.doAction(*edit, QStringLiteral("Press")), QString());
    std::optional<Node> save = await(reader, *window, button, QStringLiteral("Save"));
    QVERIFY(save);
    QVERIFY(holdsWithin([&] { return reader.grabFocus(*save) && reader.hasState(*save, AtspiClient::focused); }));
    run.desktop().key(QStringLiteral("space"));
    QVERIFY(holdsWithin([&] { return focusedOne(reader, events) == QLatin1String("push button:Edit Port in use"); }));

    // General: Down on the closed language menu only scans; Return applies,
    // and the focus stays on the menu of the rebuilt pane.
    tab = await(reader, *window, radio, QStringLiteral("General"));
    QVERIFY(tab);
    QCOMPARE(reader.doAction(*tab, QStringLiteral("Toggle")), QString());
    language = labelled(reader, *window, QStringLiteral("Language"));
    QVERIFY(language);
    // From the theme's chosen segment, Tab reaches the menu.
    std::optional<Node> system = await(reader, *window, radio, QStringLiteral("System"));
    QVERIFY(system);
    QVERIFY(holdsWithin([&] { return reader.grabFocus(*system) && reader.hasState(*system, AtspiClient::focused); }));
    run.desktop().key(QStringLiteral("Tab"));
    QVERIFY(holdsWithin([&] { return reader.hasState(*language, AtspiClient::focused); }));
    run.desktop().key(QStringLiteral("Down"));
    // The next language shows, and is not applied.
    QVERIFY(holdsWithin([&] { return reader.name(*language) != shown; }));
    QTest::qWait(1500);
    QCOMPARE(ini.text(Preferences::appLanguage), std::nullopt);
    events.clear();
    run.desktop().key(QStringLiteral("Return"));
    QVERIFY(holdsWithin([&] {
        const std::optional<QString> stored = ini.text(Preferences::appLanguage);
        return stored && *stored != QLatin1String("system");
    }));
    QVERIFY(holdsWithin([&] {
        const Node focused = events.focused();
        return !focused.path.isEmpty() && reader.role(focused) == QLatin1String("combo box")
            && reader.hasState(focused, AtspiClient::focused);
    }));
    QCOMPARE(ini.text(Preferences::appLanguage), std::optional<QString>(QStringLiteral("en")));

    // Shift+Tab from there passes the theme (on its chosen segment) and
    // enters the sidebar, built anew for the language, on its chosen row.
    static const QStringList themes{QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")};
    QString reached;
    for (int press = 0; press < 6; ++press) {
        const Node before = events.focused();
        run.desktop().key(QStringLiteral("shift+Tab"));
        QVERIFY(holdsWithin([&] { return !(events.focused() == before); }));
        reached = focusedOne(reader, events);
        if (reached.startsWith(radio) && !themes.contains(reached.mid(radio.size() + 1)))
            break;
    }
    QCOMPARE(reached, radio + QStringLiteral(":General"));
}

ZORLA_TEST(TestKeyboardDesktop)
#include "tst_KeyboardDesktop.moc"
