#include "AtspiClient.h"
#include "AtspiEvents.h"
#include "DesktopProgram.h"
#include "ReaderSteps.h"
#include "common/FreePort.h"
#include "common/TestMain.h"
#include "platform/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

#include <csignal>

// The program on a real display, driven by the keyboard and the wheel
// through the X server, and heard through the screen reader's bus: where
// the focus goes (focus events), what is said (description changes), what
// is stored.
class TestKeyboardDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init() { m_f = std::make_unique<ReaderSteps::ReaderFixture>(); }
    void cleanup() { m_f.reset(); }
    void startKeepsTheFocusAndQuitKeysAsk();
    void startBlockedWhileStoppingSaysWhy();
    void partOfAFailedServiceIsStoppedByKeyboard();
    void settingsByKeyboardAndWheel();
    void sandboxActivityByKeys();
    void addingProjectsKeepsTheFocus();

private:
    std::unique_ptr<ReaderSteps::ReaderFixture> m_f;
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

using namespace ReaderSteps;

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

} // namespace

// Space on a card's Start starts the service and leaves the focus on the
// card's Stop, which says the new state; Ctrl+Q in the popover asks the
// quit question, and Cancel keeps the program while Stop Service and Quit
// ends both. Between the two, the logs page's source is chosen through the
// screen reader's menu actions.
void TestKeyboardDesktop::startKeepsTheFocusAndQuitKeysAsk()
{
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    const QString command = QStringLiteral("exec python3 -m http.server %1 --bind 127.0.0.1").arg(port);
    const QByteArray marker = QStringLiteral("http.server %1").arg(port).toUtf8();
    const QString failed = m_f->start({webServiceRecord(command, port)});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DesktopProgram &run = m_f->run();
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused"),
                                QStringLiteral("object:property-change:accessible-description")});

    std::optional<Node> start = await(reader, app, button, QStringLiteral("Start web"));
    QVERIFY(start);
    QVERIFY(holdsWithin([&] { return reader.grabFocus(*start) && reader.hasState(*start, AtspiClient::focused); }));
    events.clear();
    run.desktop().key(QStringLiteral("space"));
    QVERIFY(holdsWithin([&] { return processesWith(marker) == 1; }));
    // The focus is on the card's Stop, and it says the state as it changes.
    std::optional<Node> stop;
    QVERIFY(holdsWithin([&] {
        stop = reader.find(app, button, QStringLiteral("Stop web"));
        return stop && reader.hasState(*stop, AtspiClient::focused) && reader.description(*stop) == QLatin1String("Running");
    }));
    // The events that told it are read as the loop turns: they may still be
    // on their way when the state they tell is read.
    QVERIFY2(holdsWithin([&] { return focusedOne(reader, events) == QLatin1String("push button:Stop web"); }),
             qPrintable(focusedOne(reader, events)));
    QVERIFY(holdsWithin([&] {
        return events.count(QStringLiteral("PropertyChange"), QStringLiteral("accessible-description"), *stop) > 0;
    }));

    // The card reads what it shows, and its page is read by its title.
    std::optional<Node> card = await(reader, app, button, QStringLiteral("web"));
    QVERIFY(card);
    QVERIFY(holdsWithin([&] {
        const QString review = reader.description(*card);
        return review.startsWith(QStringLiteral("Running. Port: %1. Uptime: ").arg(port));
    }));
    QCOMPARE(reader.doAction(*card, QStringLiteral("Press")), QString());
    std::optional<Node> back = await(reader, app, button, QStringLiteral("Services"));
    QVERIFY(back);
    QCOMPARE(reader.description(*back), QStringLiteral("web"));
    QVERIFY(named(reader, app, QStringLiteral("web")).has_value());
    QCOMPARE(reader.doAction(*back, QStringLiteral("Press")), QString());
    QVERIFY(await(reader, app, button, QStringLiteral("web")));

    // Ctrl+Q asks; Cancel keeps the program and the service.
    run.desktop().key(QStringLiteral("ctrl+q"));
    std::optional<Node> cancel = await(reader, app, button, QStringLiteral("Cancel"));
    QVERIFY(cancel);
    QVERIFY(await(reader, app, button, QStringLiteral("Stop Service and Quit")));
    QCOMPARE(reader.doAction(*cancel, QStringLiteral("Press")), QString());
    QVERIFY(holdsWithin([&] { return !reader.find(app, button, QStringLiteral("Cancel")); }));
    QCOMPARE(run.program().state(), QProcess::Running);
    QCOMPARE(processesWith(marker), 1);

    // The logs page's source menu opens by its show-menu action; an item
    // pressed through its action chooses the source and closes the menu.
    QVERIFY(run.openPopover());
    std::optional<Node> logs = await(reader, app, button, QStringLiteral("Logs"));
    QVERIFY(logs);
    QCOMPARE(reader.doAction(*logs, QStringLiteral("Press")), QString());
    std::optional<Node> source;
    QVERIFY(holdsWithin([&] { return (source = named(reader, app, QStringLiteral("Log source: All"))).has_value(); }));
    // A menu button, though it got its menu after it was first asked about.
    QCOMPARE(reader.role(*source), QStringLiteral("button menu"));
    QCOMPARE(reader.doAction(*source, QStringLiteral("ShowMenu")), QString());
    std::optional<Node> item = await(reader, app, QStringLiteral("menu item"), QStringLiteral("web"));
    QVERIFY(item);
    QVERIFY(!reader.actions(*item).isEmpty());
    QCOMPARE(reader.doAction(*item, reader.actions(*item).constFirst()), QString());
    QVERIFY(holdsWithin([&] { return named(reader, app, QStringLiteral("Log source: web")).has_value(); }));
    QVERIFY(holdsWithin([&] { return !reader.find(app, QStringLiteral("menu item"), QStringLiteral("web")); }));

    // Ctrl+Q from the logs page: this time the services stop and the program ends.
    run.desktop().key(QStringLiteral("ctrl+q"));
    std::optional<Node> quit = await(reader, app, button, QStringLiteral("Stop Service and Quit"));
    QVERIFY(quit);
    QCOMPARE(reader.doAction(*quit, QStringLiteral("Press")), QString());
    QVERIFY(run.program().waitForFinished(60000));
    QCOMPARE(run.program().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.program().exitCode(), 0);
    QVERIFY(holdsWithin([&] { return processesWith(marker) == 0; }));
}

// A service whose shell ends unasked while the rest of its group runs on:
// its card reads failed and says that part of it still runs, the header
// counts it, and the card's Stop, heard with that sentence, ends what is
// left when Space presses it.
void TestKeyboardDesktop::partOfAFailedServiceIsStoppedByKeyboard()
{
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    const QString member = QStringLiteral("sleep 8%1").arg(port);
    const QString leader = QStringLiteral("sleep 9%1").arg(port);
    const QString failed = m_f->start({webServiceRecord(QStringLiteral("%1 & exec %2").arg(member, leader), port)});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DesktopProgram &run = m_f->run();
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    const QString partRuns = QStringLiteral("Part of this service still runs: stopping it ends what is left.");

    std::optional<Node> start = await(reader, app, button, QStringLiteral("Start web"));
    QVERIFY(start);
    QVERIFY(holdsWithin([&] { return reader.grabFocus(*start) && reader.hasState(*start, AtspiClient::focused); }));
    run.desktop().key(QStringLiteral("space"));
    qint64 shell = 0;
    QVERIFY(holdsWithin([&] {
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().replace('\0', ' ').trimmed() == leader.toUtf8())
                shell = entry.toLongLong();
        }
        return shell > 0 && processesWith(member.toUtf8()) == 1;
    }));
    QCOMPARE(::kill(pid_t(shell), SIGKILL), 0);

    std::optional<Node> card;
    QVERIFY2(holdsWithin([&] {
        card = reader.find(app, button, QStringLiteral("web"));
        return card && reader.description(*card).startsWith(QStringLiteral("Error. ")) && reader.description(*card).contains(partRuns);
    }), qPrintable(card ? reader.description(*card) : QString()));
    QVERIFY(named(reader, app, QStringLiteral("1 of 1 services running")).has_value());
    std::optional<Node> stop = await(reader, app, button, QStringLiteral("Stop web"));
    QVERIFY(stop);
    // The card tells that part of it runs; its Stop says the state.
    QCOMPARE(reader.description(*stop), QStringLiteral("Error"));
    QVERIFY(!reader.find(app, button, QStringLiteral("Start web")));
    QVERIFY(holdsWithin([&] { return reader.grabFocus(*stop) && reader.hasState(*stop, AtspiClient::focused); }));
    run.desktop().key(QStringLiteral("space"));
    QVERIFY2(holdsWithin([&] { return processesWith(member.toUtf8()) == 0; }), "what was left outlived the Stop");
    QVERIFY(await(reader, app, button, QStringLiteral("Start web")));
    QVERIFY(holdsWithin([&] { return named(reader, app, QStringLiteral("0 of 1 services running")).has_value(); }));
}

// Space on a card's Stop, for a service slow to end, leaves the focus on a
// Start that cannot act yet: it is heard with its reason, offers no press,
// stays in the Tab chain, and presses through its action once the service
// has stopped. The stop lasts until the test lets it end: its stop command
// waits for a file the test writes.
void TestKeyboardDesktop::startBlockedWhileStoppingSaysWhy()
{
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    const QString release = QDir::homePath() + QStringLiteral("/stop-may-end");
    const QByteArray waiting = release.toUtf8(); // in the stop command's line
    QJsonObject web = webServiceRecord(
        QStringLiteral("exec python3 -m http.server %1 --bind 127.0.0.1").arg(port), port);
    web.insert(QStringLiteral("stopCommand"),
               QStringLiteral("while [ ! -e '%1' ]; do sleep 0.1; done").arg(release));
    const QString failed = m_f->start({web});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DesktopProgram &run = m_f->run();
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    QVERIFY(startWeb(reader, app));
    // Stopped only once it runs: a stop asked during the start would be a
    // stop of a start, not the one this case is about.
    std::optional<Node> stop;
    QVERIFY(holdsWithin([&] {
        stop = reader.find(app, button, QStringLiteral("Stop web"));
        return stop && reader.description(*stop) == QLatin1String("Running") && TestPorts::accepts(port, 2000);
    }));
    QVERIFY(focus(reader, *stop));
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused")});
    run.desktop().key(QStringLiteral("space"));
    QVERIFY(holdsWithin([&] { return processesWith(waiting) > 0; }));
    const QString reason = QStringLiteral("Start is available once the service has stopped.");
    std::optional<Node> start;
    QVERIFY2(holdsWithin([&] {
        start = reader.find(app, button, QStringLiteral("Start web"));
        return start && focusedOne(reader, events) == QLatin1String("push button:Start web")
            && reader.description(*start) == reason;
    }),
             qPrintable(focusEvents(reader, events).join(QStringLiteral(", "))));
    QVERIFY(!reader.actions(*start).contains(QStringLiteral("Press")));
    // Away and back by the keyboard alone: it is a stop of the chain.
    run.desktop().key(QStringLiteral("shift+Tab"));
    QVERIFY(holdsWithin([&] { return !reader.hasState(*start, AtspiClient::focused); }));
    QVERIFY(tabTo(run, reader, *start, 3));
    QCOMPARE(reader.description(*start), reason);
    // Still the same stop: its command has not been let go, nor cut off.
    QVERIFY2(processesWith(waiting) > 0, "the stop command ended before the test let it");
    QVERIFY(!reader.actions(*start).contains(QStringLiteral("Press")));
    // Once stopped it acts, through its action as by a key.
    QFile released(release);
    QVERIFY(released.open(QIODevice::WriteOnly));
    released.close();
    QVERIFY(holdsWithin([&] {
        return (start = reader.find(app, button, QStringLiteral("Start web")))
            && reader.actions(*start).contains(QStringLiteral("Press"));
    }));
    QCOMPARE(reader.doAction(*start, QStringLiteral("Press")), QString());
    QVERIFY(await(reader, app, button, QStringLiteral("Stop web")));
}

// The settings window by keys and the wheel: a switch that cannot act is
// still reached and says why; the wheel over an unfocused menu changes
// nothing and takes no focus; Tab enters a choice on its
// chosen item; a Save gives the focus to the saved row; the language menu
// applies on Return only, and keeps the focus.
void TestKeyboardDesktop::settingsByKeyboardAndWheel()
{
    const QString failed = m_f->start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DesktopProgram &run = m_f->run();
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    const SettingsFile ini(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/ZorlaDaziv/settings.ini"));
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused")});
    const std::optional<Node> window = openSettings(reader, app);
    QVERIFY(window);

    // Launch at login cannot act in a copy run from a build folder: Tab
    // still reaches it, it is told as unavailable with its reason, and Space
    // changes nothing.
    std::optional<Node> login = await(reader, *window, QStringLiteral("check box"), QStringLiteral("Launch at login"));
    QVERIFY(login);
    QVERIFY(!reader.hasState(*login, AtspiClient::enabled));
    QVERIFY(reader.hasState(*login, AtspiClient::focusable));
    QVERIFY(reader.description(*login).startsWith(QLatin1String("Available once")));
    QVERIFY(!reader.actions(*login).contains(QStringLiteral("Toggle")));
    QVERIFY(holdsWithin([&] { return reader.grabFocus(*login) && reader.hasState(*login, AtspiClient::focused); }));
    run.desktop().key(QStringLiteral("shift+Tab"));
    QVERIFY(holdsWithin([&] { return !(events.focused() == *login) && !events.focused().path.isEmpty(); }));
    run.desktop().key(QStringLiteral("Tab"));
    QVERIFY(holdsWithin([&] { return events.focused() == *login; }));
    run.desktop().key(QStringLiteral("space"));
    QTest::qWait(1000);
    QVERIFY(!reader.hasState(*login, AtspiClient::checked));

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
    // Without a name Save cannot act: Tab from Cancel still reaches it and
    // it says what is missing; Space on it and Return in the field save
    // nothing.
    std::optional<Node> inertSave = await(reader, *window, button, QStringLiteral("Save"));
    QVERIFY(inertSave);
    QVERIFY(!reader.hasState(*inertSave, AtspiClient::enabled));
    QVERIFY(reader.hasState(*inertSave, AtspiClient::focusable));
    QCOMPARE(reader.description(*inertSave), QStringLiteral("A name is needed to save."));
    QVERIFY(!reader.actions(*inertSave).contains(QStringLiteral("Press")));
    std::optional<Node> cancel = await(reader, *window, button, QStringLiteral("Cancel"));
    QVERIFY(cancel);
    QVERIFY(holdsWithin([&] { return reader.grabFocus(*cancel) && reader.hasState(*cancel, AtspiClient::focused); }));
    run.desktop().key(QStringLiteral("Tab"));
    QVERIFY(holdsWithin([&] { return events.focused() == *inertSave; }));
    run.desktop().key(QStringLiteral("space"));
    QVERIFY(holdsWithin([&] { return reader.grabFocus(*name) && reader.hasState(*name, AtspiClient::focused); }));
    run.desktop().key(QStringLiteral("Return"));
    QTest::qWait(1000);
    // Still open: a save would have closed the editor.
    QVERIFY(reader.hasState(*inertSave, AtspiClient::showing));
    QVERIFY(reader.hasState(*name, AtspiClient::showing));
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

// The rule sandbox by keys: it opens without flooding the screen reader's
// bus, also over a long activity; a line sent by Space on Send adds rows to
// the activity list, each told once as a row added to the list, with no
// stream of name changes; Tab from Clear enters the list on a row and the
// arrows move through its rows.
void TestKeyboardDesktop::sandboxActivityByKeys()
{
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    const QString failed = m_f->start({webServiceRecord(QStringLiteral("sleep 600"), port)});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DesktopProgram &run = m_f->run();
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    // Every object event, as a screen reader that listens to all of them.
    AtspiEvents events(reader, {QStringLiteral("object:")});
    const std::optional<Node> window = openSettings(reader, app);
    QVERIFY(window);
    QVERIFY(showPane(reader, *window, QStringLiteral("Stream Rules")));
    std::optional<Node> open = await(reader, *window, button, QStringLiteral("Test Sandbox"));
    QVERIFY(open);
    QVERIFY(holdsWithin([&] { return reader.grabFocus(*open) && reader.hasState(*open, AtspiClient::focused); }));

    // Opening: a few hundred events at most (the rows were once widgets of
    // their own, and thousands of events came).
    QTest::qWait(1000);
    events.clear();
    run.desktop().key(QStringLiteral("space"));
    std::optional<Node> sheet = awaitWindow(reader, app, QStringLiteral("Rule Sandbox"));
    QVERIFY(sheet);
    QTest::qWait(4000);
    const qsizetype opening = events.events().size();
    qInfo("object events on opening the sandbox: %lld", qint64(opening));
    QVERIFY2(opening < 600, qPrintable(QString::number(opening)));

    // A preset line sent by Space on Send.
    std::optional<Node> preset = await(reader, *sheet, button, QStringLiteral("EADDRINUSE"));
    QVERIFY(preset);
    QCOMPARE(reader.doAction(*preset, QStringLiteral("Press")), QString());
    const std::optional<Node> field = logLineHolding(reader, *sheet, QStringLiteral("EADDRINUSE"));
    QVERIFY(field);
    std::optional<Node> send = await(reader, *sheet, button, QStringLiteral("Send"));
    QVERIFY(send);
    QVERIFY(holdsWithin([&] { return reader.grabFocus(*send) && reader.hasState(*send, AtspiClient::focused); }));
    events.clear();
    run.desktop().key(QStringLiteral("space"));
    std::optional<Node> list = await(reader, *sheet, QStringLiteral("list"), QStringLiteral("Engine Activity"));
    QVERIFY(list);
    const QString matched = QStringLiteral("Matched, rule Port in use, service web, at ");
    std::optional<Node> matchedRow;
    QVERIFY(holdsWithin([&] {
        for (const Node &row : reader.children(*list)) {
            if (reader.name(row).contains(matched))
                matchedRow = row;
        }
        return matchedRow.has_value();
    }));
    QTest::qWait(1500);
    const QList<Node> rows = reader.children(*list);
    QList<Node> told;
    for (const AtspiEvents::Event &event : events.events()) {
        if (event.signal == QLatin1String("ChildrenChanged") && event.detail == QLatin1String("add") && event.source == *list)
            told.append(event.child);
    }
    const qsizetype renamed = events.count(QStringLiteral("PropertyChange"), QStringLiteral("accessible-name"));
    qInfo("rows %lld, told %lld, name changes %lld, all events %lld on one line", qint64(rows.size()), qint64(told.size()),
          qint64(renamed), qint64(events.events().size()));
    QVERIFY(told.contains(*matchedRow));
    for (const Node &row : told) {
        QCOMPARE(told.count(row), 1);
        QVERIFY(rows.contains(row));
    }
    QVERIFY2(renamed < 20, qPrintable(QString::number(renamed)));

    // Tab from Clear enters the list on a row; Down moves to the next.
    std::optional<Node> clear = await(reader, *sheet, button, QStringLiteral("Clear"));
    QVERIFY(clear);
    QVERIFY(holdsWithin([&] { return reader.grabFocus(*clear) && reader.hasState(*clear, AtspiClient::focused); }));
    run.desktop().key(QStringLiteral("Tab"));
    QVERIFY2(holdsWithin([&] { return focusedOne(reader, events).startsWith(QLatin1String("list item:")); }),
             qPrintable(focusedOne(reader, events)));
    const Node first = events.focused();
    QVERIFY(rows.contains(first));
    run.desktop().key(QStringLiteral("Down"));
    QVERIFY(holdsWithin([&] { return !(events.focused() == first) && focusedOne(reader, events).startsWith(QLatin1String("list item:")); }));
    QVERIFY(rows.contains(events.focused()));
    QCOMPARE(reader.name(events.focused()), reader.name(rows.at(rows.indexOf(first) + 1)));

    // Opened again over a longer activity (three more lines), it still sends
    // no more than a few hundred events.
    for (int line = 0; line < 3; ++line) {
        // Each press clicks a moment later, and a second press before the
        // click would make one click of both: Send waits for the line in the
        // field, the next preset for the field emptied by the send.
        QCOMPARE(reader.doAction(*preset, QStringLiteral("Press")), QString());
        QVERIFY(logLineHolding(reader, *sheet, QStringLiteral("EADDRINUSE")));
        QCOMPARE(reader.doAction(*send, QStringLiteral("Press")), QString());
        QVERIFY2(holdsWithin([&] { return reader.text(*field).isEmpty(); }), qPrintable(reader.text(*field)));
    }
    QVERIFY(holdsWithin([&] { return reader.children(*list).size() >= rows.size() + 3; }));
    QTest::qWait(1000);
    const qsizetype longer = reader.children(*list).size();
    std::optional<Node> done = await(reader, *sheet, button, QStringLiteral("Done"));
    QVERIFY(done);
    QCOMPARE(reader.doAction(*done, QStringLiteral("Press")), QString());
    QVERIFY(holdsWithin([&] { return !reader.window(app, QStringLiteral("Rule Sandbox")).has_value(); }));
    QTest::qWait(1000);
    events.clear();
    QCOMPARE(reader.doAction(*open, QStringLiteral("Press")), QString());
    sheet = awaitWindow(reader, app, QStringLiteral("Rule Sandbox"));
    QVERIFY(sheet);
    QTest::qWait(4000);
    const qsizetype reopening = events.events().size();
    qInfo("object events on opening the sandbox over %lld rows: %lld", qint64(longer), qint64(reopening));
    QVERIFY2(reopening < 600, qPrintable(QString::number(reopening)));
}

// Adding discovered projects by keys: after Space on a project's Add the
// focus is on the next project still to add, else an earlier one, and after
// the last, on the new service's Edit.
void TestKeyboardDesktop::addingProjectsKeepsTheFocus()
{
    for (const char *name : {"alpha", "beta", "gamma"})
        QVERIFY(makeProject(QLatin1String(name)));
    const QString failed = m_f->start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DesktopProgram &run = m_f->run();
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused")});
    const std::optional<Node> window = openSettings(reader, app);
    QVERIFY(window);
    QVERIFY(showPane(reader, *window, QStringLiteral("Services")));
    std::optional<Node> add = await(reader, *window, QStringLiteral("button menu"), QStringLiteral("Add"));
    QVERIFY(add);
    QCOMPARE(reader.doAction(*add, QStringLiteral("Press")), QString());
    std::optional<Node> discover = await(reader, app, QStringLiteral("menu item"), QStringLiteral("Discover Projects"));
    QVERIFY(discover);
    QCOMPARE(reader.doAction(*discover, reader.actions(*discover).constFirst()), QString());

    std::optional<Node> beta = await(reader, *window, button, QStringLiteral("Add beta"));
    QVERIFY(beta);
    QVERIFY(holdsWithin([&] { return reader.grabFocus(*beta) && reader.hasState(*beta, AtspiClient::focused); }));
    for (const char *next : {"push button:Add gamma", "push button:Add alpha", "push button:Edit alpha"}) {
        events.clear();
        run.desktop().key(QStringLiteral("space"));
        QVERIFY2(holdsWithin([&] {
            const Node focused = events.focused();
            return !focused.path.isEmpty() && focusedOne(reader, events) == QLatin1String(next)
                && reader.hasState(focused, AtspiClient::focused);
        }), next);
    }
    QFile services(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/ZorlaDaziv/services.json"));
    QVERIFY(services.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(services.readAll()).array().size(), 3);
}

ZORLA_TEST(TestKeyboardDesktop)
#include "tst_KeyboardDesktop.moc"
