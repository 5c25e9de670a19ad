#include "AtspiClient.h"
#include "AtspiEvents.h"
#include "DesktopProgram.h"
#include "ReaderSteps.h"
#include "common/FreePort.h"
#include "common/TestMain.h"
#include "platform/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

using namespace ReaderSteps;

// What a screen reader hears of the program on a real display, and what
// its user can do through it alone: no focus news from controls that have
// not the focus, no card that repeats itself, menus and lists that say and
// take a choice, results told where the focus is, and a way to quit.
class TestScreenReaderDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init() { m_f = std::make_unique<ReaderFixture>(); }
    void cleanup() { m_f.reset(); }
    void unfocusedActivityListStaysQuiet();
    void focusShowsOnHeaderButtons_data();
    void focusShowsOnHeaderButtons();
    void focusedCardsStayQuiet();
    void choicesHeardAndMade();
    void resultsAreTold();
    void quitThroughTheReader();

private:
    std::unique_ptr<ReaderFixture> m_f;
};

void TestScreenReaderDesktop::initTestCase()
{
    const QString unavailable = DesktopProgram::unavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
}


// The sandbox's activity list, entered once and left for the log line's
// field, tells no focus of its own while a service's lines stream through
// it and its oldest rows leave, and the field keeps the focus.
void TestScreenReaderDesktop::unfocusedActivityListStaysQuiet()
{
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    const QString failed = m_f->start({chattyService(port)});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DesktopProgram &run = m_f->run();
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused")});
    QVERIFY(startWeb(reader, app));

    const std::optional<Node> window = openSettings(reader, app);
    QVERIFY(window);
    const std::optional<Node> sheet = openSandbox(reader, app, *window);
    QVERIFY(sheet);
    const std::optional<Node> list = await(reader, *sheet, QStringLiteral("list"), QStringLiteral("Engine Activity"));
    QVERIFY(list);

    // Into the list by Tab from Clear, and on to the field.
    const std::optional<Node> clear = await(reader, *sheet, button, QStringLiteral("Clear"));
    QVERIFY(clear);
    QVERIFY(focus(reader, *clear));
    run.desktop().key(QStringLiteral("Tab"));
    QVERIFY2(holdsWithin([&] { return focusedOne(reader, events).startsWith(QLatin1String("list item:")); }),
             qPrintable(focusedOne(reader, events)));
    const std::optional<Node> field = await(reader, *sheet, QStringLiteral("text"), QStringLiteral("Inject log line"));
    QVERIFY(field);
    QVERIFY(focus(reader, *field));

    // The ring is full: from here on every new row pushes the oldest out.
    QVERIFY(holdsWithin([&] { return reader.children(*list).size() >= 200; }));
    QTest::qWait(1000);
    events.clear();
    QTest::qWait(8000);
    const QStringList told = focusEvents(reader, events);
    QVERIFY2(told.isEmpty(), qPrintable(told.join(QStringLiteral(", "))));
    QVERIFY(reader.hasState(*field, AtspiClient::focused));
}

void TestScreenReaderDesktop::focusShowsOnHeaderButtons_data()
{
    QTest::addColumn<uint>("scheme");
    QTest::newRow("light") << uint(2);
    QTest::newRow("dark") << uint(1);
}

// Each header button of the list panes and a discovered project's Add look
// otherwise with the keyboard's focus than without it, in light and dark.
void TestScreenReaderDesktop::focusShowsOnHeaderButtons()
{
    QFETCH(uint, scheme);
    QVERIFY(makeProject(QStringLiteral("alpha")));
    const QString failed = m_f->start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DesktopProgram &run = m_f->run();
    run.portal().set(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QVariant::fromValue(scheme));
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused")});
    const std::optional<Node> window = openSettings(reader, app);
    QVERIFY(window);

    // Focused by the keyboard: Shift+Tab away and Tab back.
    const auto compare = [&](const Node &control) {
        if (!focus(reader, control))
            return QStringLiteral("no focus");
        run.desktop().key(QStringLiteral("shift+Tab"));
        if (!holdsWithin([&] { return !reader.hasState(control, AtspiClient::focused); }))
            return QStringLiteral("kept the focus");
        run.desktop().key(QStringLiteral("Tab"));
        if (!holdsWithin([&] { return reader.hasState(control, AtspiClient::focused); }))
            return QStringLiteral("Tab did not come back");
        const QRect box = reader.extents(control);
        QTest::qWait(500);
        const QImage focused = shot(run, box);
        run.desktop().key(QStringLiteral("Tab"));
        if (!holdsWithin([&] { return !reader.hasState(control, AtspiClient::focused); }))
            return QStringLiteral("Tab did not leave");
        QTest::qWait(500);
        const QImage unfocused = shot(run, box);
        return focused.isNull() || focused == unfocused ? QStringLiteral("looks the same focused") : QString();
    };
    const struct {
        const char *pane;
        const char *control;
    } headers[] = {{"Services", "Add"}, {"Commands", "Add"}, {"Profiles", "Add"}, {"Stream Rules", "Add"},
                   {"Stream Rules", "Test Sandbox"}};
    for (const auto &header : headers) {
        const QString where = QLatin1String(header.pane) + QLatin1Char('/') + QLatin1String(header.control);
        QVERIFY2(showPane(reader, *window, QLatin1String(header.pane)), qPrintable(where));
        std::optional<Node> control;
        QVERIFY2(holdsWithin([&] { return (control = named(reader, *window, QLatin1String(header.control))).has_value(); }),
                 qPrintable(where));
        const QString problem = compare(*control);
        QVERIFY2(problem.isEmpty(), qPrintable(where + QStringLiteral(": ") + problem));
    }

    // A discovered project's Add.
    QVERIFY(showPane(reader, *window, QStringLiteral("Services")));
    std::optional<Node> add;
    QVERIFY(holdsWithin([&] { return (add = named(reader, *window, QStringLiteral("Add"))).has_value(); }));
    QCOMPARE(reader.doAction(*add, QStringLiteral("Press")), QString());
    const std::optional<Node> discover = await(reader, app, QStringLiteral("menu item"), QStringLiteral("Discover Projects"));
    QVERIFY(discover);
    QCOMPARE(reader.doAction(*discover, reader.actions(*discover).constFirst()), QString());
    const std::optional<Node> project = await(reader, *window, button, QStringLiteral("Add alpha"));
    QVERIFY(project);
    const QString problem = compare(*project);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("Add alpha: ") + problem));
}

// A focused card and a focused action button of the service's page say
// nothing new while nothing they say changes; the card's uptime is told
// in whole minutes.
void TestScreenReaderDesktop::focusedCardsStayQuiet()
{
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    const QString failed = m_f->start({webServiceRecord(QStringLiteral("exec sleep 300"), port)});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    AtspiEvents events(reader, {QStringLiteral("object:property-change:accessible-name"),
                                QStringLiteral("object:property-change:accessible-description")});
    QVERIFY(startWeb(reader, app));
    const std::optional<Node> card = await(reader, app, button, QStringLiteral("web"));
    QVERIFY(card);
    QVERIFY(focus(reader, *card));
    QVERIFY(holdsWithin([&] { return reader.description(*card).startsWith(QLatin1String("Running")); }));
    const QString said = reader.description(*card);
    QVERIFY2(said.contains(QRegularExpression(QStringLiteral("Uptime: \\d+ min"))), qPrintable(said));
    QTest::qWait(1000);
    events.clear();
    QTest::qWait(5000);
    QCOMPARE(told(events, QStringLiteral("PropertyChange"), QStringLiteral("accessible-description"), *card), 0);
    QCOMPARE(told(events, QStringLiteral("PropertyChange"), QStringLiteral("accessible-name"), *card), 0);

    // The service's page, with the focus on its Stop.
    QCOMPARE(reader.doAction(*card, QStringLiteral("Press")), QString());
    QVERIFY(await(reader, app, button, QStringLiteral("Services")));
    std::optional<Node> stop;
    QVERIFY(holdsWithin([&] {
        stop = reader.find(app, button, QStringLiteral("Stop web"));
        return stop && reader.hasState(*stop, AtspiClient::showing) && reader.grabFocus(*stop)
            && reader.hasState(*stop, AtspiClient::focused);
    }));
    QTest::qWait(1000);
    events.clear();
    QTest::qWait(5000);
    QCOMPARE(told(events, QStringLiteral("PropertyChange"), QStringLiteral("accessible-name"), *stop), 0);
    QCOMPARE(told(events, QStringLiteral("PropertyChange"), QStringLiteral("accessible-description"), *stop), 0);
}

// Menu buttons say they open a menu; a combo box's item chosen through its
// action is the choice and closes the list; Dismiss says what it
// dismisses; every radio group has a name.
void TestScreenReaderDesktop::choicesHeardAndMade()
{
    QVERIFY(makeProject(QStringLiteral("alpha")));
    const QString failed = m_f->start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const SettingsFile ini(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/ZorlaDaziv/settings.ini"));
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();

    const std::optional<Node> window = openSettings(reader, app);
    QVERIFY(window);
    for (const char *pane : {"Services", "Stream Rules"}) {
        QVERIFY(showPane(reader, *window, QLatin1String(pane)));
        std::optional<Node> add;
        QVERIFY(holdsWithin([&] { return (add = named(reader, *window, QStringLiteral("Add"))).has_value(); }));
        QVERIFY2(reader.role(*add) == QLatin1String("button menu"), pane);
    }

    // Dismiss says it dismisses the discovered projects.
    QVERIFY(showPane(reader, *window, QStringLiteral("Services")));
    std::optional<Node> add = named(reader, *window, QStringLiteral("Add"));
    QVERIFY(add);
    QCOMPARE(reader.doAction(*add, QStringLiteral("Press")), QString());
    const std::optional<Node> discover = await(reader, app, QStringLiteral("menu item"), QStringLiteral("Discover Projects"));
    QVERIFY(discover);
    QCOMPARE(reader.doAction(*discover, reader.actions(*discover).constFirst()), QString());
    const std::optional<Node> dismiss = await(reader, *window, button, QStringLiteral("Dismiss"));
    QVERIFY(dismiss);
    QCOMPARE(reader.description(*dismiss), QStringLiteral("Discovered Projects"));

    // The language, chosen in the open list through the item's action.
    QVERIFY(showPane(reader, *window, QStringLiteral("General")));
    std::optional<Node> language;
    QVERIFY(holdsWithin([&] {
        language = reader.first(*window, [&](const Node &node) {
            return reader.role(node) == QLatin1String("combo box") ? AtspiClient::Look::take : AtspiClient::Look::enter;
        });
        return language.has_value();
    }));
    const auto choose = [&](const Node &combo, const QString &item) {
        const QStringList actions = reader.actions(combo);
        if (actions.isEmpty())
            return QStringLiteral("no action");
        QString done = reader.doAction(combo, actions.contains(QStringLiteral("ShowMenu")) ? QStringLiteral("ShowMenu") : actions.constFirst());
        if (!done.isEmpty())
            return done;
        std::optional<Node> row;
        if (!holdsWithin([&] { return (row = reader.find(combo, QStringLiteral("list item"), item)).has_value(); }))
            return QStringLiteral("no item ") + item;
        if (reader.actions(*row).isEmpty())
            return QStringLiteral("no action on ") + item;
        done = reader.doAction(*row, reader.actions(*row).constFirst());
        if (!done.isEmpty())
            return done;
        // The list closed (its rows keep their place and say they show), or
        // went with a pane built anew.
        const std::optional<Node> list = parentOf(reader, *row);
        if (list && !list->path.isEmpty() && !holdsWithin([&] { return !reader.hasState(*list, AtspiClient::showing); }))
            return QStringLiteral("the list stays open");
        return QString();
    };
    QCOMPARE(choose(*language, QStringLiteral("English")), QString());
    QVERIFY(holdsWithin([&] { return ini.text(Preferences::appLanguage) == std::optional<QString>(QStringLiteral("en")); }));

    // The sidebar's group is named for what it chooses; Remote's groups
    // have names, and the frame encoding is chosen.
    const std::optional<Node> general = await(reader, *window, radio, QStringLiteral("General"));
    QVERIFY(general);
    const std::optional<Node> sidebar = parentOf(reader, *general);
    QVERIFY(sidebar);
    QCOMPARE(reader.name(*sidebar), QStringLiteral("Sections"));
    QVERIFY(showPane(reader, *window, QStringLiteral("Remote")));
    QVERIFY(await(reader, *window, radio, QStringLiteral("Connect")));
    QStringList unnamed = unnamedGroups(reader, *window);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    const std::optional<Node> performance = await(reader, *window, radio, QStringLiteral("Performance"));
    QVERIFY(performance);
    QCOMPARE(reader.doAction(*performance, QStringLiteral("Toggle")), QString());
    // The first menu of the page, named by its value.
    std::optional<Node> encoding;
    QVERIFY(holdsWithin([&] {
        encoding = reader.first(*window, [&](const Node &node) {
            return reader.role(node) == QLatin1String("combo box") ? AtspiClient::Look::take : AtspiClient::Look::enter;
        });
        return encoding && reader.name(*encoding) == QLatin1String("Fast");
    }));
    QCOMPARE(choose(*encoding, QStringLiteral("Raw (no compression)")), QString());
    QVERIFY(holdsWithin([&] { return ini.text(Preferences::vncEncodingProfile) == std::optional<QString>(QStringLiteral("raw")); }));

    // The rule editor's groups.
    QVERIFY(showPane(reader, *window, QStringLiteral("Stream Rules")));
    const std::optional<Node> edit = await(reader, *window, button, QStringLiteral("Edit Port in use"));
    QVERIFY(edit);
    QCOMPARE(reader.doAction(*edit, QStringLiteral("Press")), QString());
    QVERIFY(await(reader, *window, radio, QStringLiteral("All Services")));
    unnamed = unnamedGroups(reader, *window);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
}

// Results reach the reader where the focus is: Diagnose Network, pressed
// from the keyboard, keeps the focus and is busy while it runs, then says
// its verdict; a rule matched by a line sent from the sandbox is said on
// Send; a template's cooldown that is none of the choices (1 s) is a
// chosen choice of its own.
void TestScreenReaderDesktop::resultsAreTold()
{
    // A server that takes connections and never greets: reachable, with a
    // warning, and slow enough to be seen running.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    const QString failed = m_f->start({webServiceRecord(QStringLiteral("exec sleep 600"), port)});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DesktopProgram &run = m_f->run();
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused")});
    const std::optional<Node> window = openSettings(reader, app);
    QVERIFY(window);

    // The target's menu, where End chooses its last item: a host and port
    // typed in.
    QVERIFY(showPane(reader, *window, QStringLiteral("Remote")));
    const std::optional<Node> diagnostics = await(reader, *window, radio, QStringLiteral("Diagnostics"));
    QVERIFY(diagnostics);
    QCOMPARE(reader.doAction(*diagnostics, QStringLiteral("Toggle")), QString());
    // A combo box is named by its value on this desktop, and is reached by
    // Tab from the chosen segment before it.
    const std::optional<Node> target = await(reader, *window, QStringLiteral("combo box"), QStringLiteral("Choose a computer…"));
    QVERIFY(target);
    QVERIFY(focus(reader, *diagnostics));
    QVERIFY(tabTo(run, reader, *target));
    run.desktop().key(QStringLiteral("End"));
    const std::optional<Node> host = await(reader, *window, QStringLiteral("text"), QStringLiteral("Host"));
    QVERIFY(host);
    QCOMPARE(reader.setText(*host, QStringLiteral("127.0.0.1")), QString());
    const std::optional<Node> portField = await(reader, *window, QStringLiteral("text"), QStringLiteral("Port"));
    QVERIFY(portField);
    QCOMPARE(reader.setText(*portField, QString::number(silent.serverPort())), QString());
    const std::optional<Node> diagnose = await(reader, *window, button, QStringLiteral("Diagnose Network"));
    QVERIFY(diagnose);
    QVERIFY(focus(reader, *diagnose));
    // Its own focus news in before the count starts.
    QVERIFY(holdsWithin([&] { return events.focused() == *diagnose; }));
    events.clear();
    run.desktop().key(QStringLiteral("space"));
    QVERIFY(holdsWithin([&] { return reader.hasState(*diagnose, AtspiClient::busy); }));
    QVERIFY(reader.hasState(*diagnose, AtspiClient::focused));
    QVERIFY(reader.hasState(*diagnose, AtspiClient::enabled));
    QVERIFY(holdsWithin([&] { return !reader.hasState(*diagnose, AtspiClient::busy); }));
    // The verdict the window shows ("The network is usable, with warnings"
    // where this machine has a route out; a path with none is a problem).
    const QString verdict = reader.description(*diagnose);
    QVERIFY2(verdict.startsWith(QLatin1String("The network ")), qPrintable(verdict));
    QVERIFY2(await(reader, *window, QStringLiteral("label"), verdict), qPrintable(verdict));
    QVERIFY(reader.hasState(*diagnose, AtspiClient::focused));
    const QStringList moved = focusEvents(reader, events);
    QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QStringLiteral(", "))));

    // The sandbox: a line sent by Send from the keyboard, and the match
    // said on Send, which keeps the focus.
    const std::optional<Node> sheet = openSandbox(reader, app, *window);
    QVERIFY(sheet);
    const std::optional<Node> send = sampleLineToSend(reader, *sheet);
    QVERIFY(send);
    QVERIFY(focus(reader, *send));
    QVERIFY(holdsWithin([&] { return events.focused() == *send; }));
    events.clear();
    run.desktop().key(QStringLiteral("space"));
    QVERIFY2(holdsWithin([&] { return reader.description(*send).contains(QLatin1String("Port in use")); }),
             qPrintable(reader.description(*send)));
    QVERIFY(reader.hasState(*send, AtspiClient::focused));
    const QStringList fromSend = focusEvents(reader, events);
    QVERIFY2(fromSend.isEmpty(), qPrintable(fromSend.join(QStringLiteral(", "))));
    const std::optional<Node> done = await(reader, *sheet, button, QStringLiteral("Done"));
    QVERIFY(done);
    QCOMPARE(reader.doAction(*done, QStringLiteral("Press")), QString());
    // Done clicks a moment later: the sandbox is gone before the pane's Add.
    QVERIFY(holdsWithin([&] { return !reader.window(app, QStringLiteral("Rule Sandbox")).has_value(); }));

    // A rule from the template whose cooldown is one second.
    std::optional<Node> add;
    QVERIFY(holdsWithin([&] { return (add = named(reader, *window, QStringLiteral("Add"))).has_value(); }));
    QCOMPARE(reader.doAction(*add, QStringLiteral("Press")), QString());
    const std::optional<Node> marker = await(reader, app, QStringLiteral("menu item"), QStringLiteral("Debug marker"));
    QVERIFY(marker);
    QCOMPARE(reader.doAction(*marker, reader.actions(*marker).constFirst()), QString());
    const std::optional<Node> oneSecond = await(reader, *window, radio, QStringLiteral("1s"));
    QVERIFY(oneSecond);
    QVERIFY(reader.hasState(*oneSecond, AtspiClient::checked));
    const std::optional<Node> group = parentOf(reader, *oneSecond);
    QVERIFY(group);
    QCOMPARE(reader.name(*group), QStringLiteral("Cooldown"));
    for (const char *choice : {"10s", "30s", "60s", "5 min"})
        QVERIFY2(reader.find(*group, radio, QLatin1String(choice)).has_value(), choice);
}

// With the tray in use, whose menu is out of a screen reader's reach, the
// popover's More menu holds Quit: it asks the question Ctrl+Q asks, and its
// answer ends the program.
void TestScreenReaderDesktop::quitThroughTheReader()
{
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    const QString failed = m_f->start({webServiceRecord(QStringLiteral("exec sleep 600"), port)});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DesktopProgram &run = m_f->run();
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    // A running service: the question then offers to stop it.
    QVERIFY(startWeb(reader, app));

    const std::optional<Node> more = await(reader, app, QStringLiteral("button menu"), QStringLiteral("More"));
    QVERIFY(more);
    QCOMPARE(reader.doAction(*more, QStringLiteral("ShowMenu")), QString());
    const std::optional<Node> quit = await(reader, app, QStringLiteral("menu item"), QStringLiteral("Quit Zorla Varuv"));
    QVERIFY(quit);
    QVERIFY(!reader.actions(*quit).isEmpty());
    QCOMPARE(reader.doAction(*quit, reader.actions(*quit).constFirst()), QString());
    const std::optional<Node> stopAndQuit = await(reader, app, button, QStringLiteral("Stop Service and Quit"));
    QVERIFY(stopAndQuit);
    QVERIFY(await(reader, app, button, QStringLiteral("Cancel")));
    QCOMPARE(reader.doAction(*stopAndQuit, QStringLiteral("Press")), QString());
    QVERIFY(run.program().waitForFinished(60000));
    QCOMPARE(run.program().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.program().exitCode(), 0);
}

ZORLA_TEST(TestScreenReaderDesktop)
#include "tst_ScreenReaderDesktop.moc"
